/* The full Freeverb of the same algorithm (eight lowpass-feedback combs and four allpasses in series
 * per channel, right channel 23 samples longer), written the way freeverb~'s per-sample routine is:
 * the cost that freeverb~'s reduced form is measured against. */
#ifndef LV_BENCH_REFERENCE_REVERB_H
#define LV_BENCH_REFERENCE_REVERB_H

#ifdef __cplusplus
extern "C" {
#endif

#define REF_NUMCOMBS 8
#define REF_NUMALLPASSES 4

typedef struct {
    float* buf;
    int len, idx;
    float store;
} ref_comb;

typedef struct {
    float* buf;
    int len, idx;
} ref_allpass;

typedef struct {
    ref_comb combL[REF_NUMCOMBS], combR[REF_NUMCOMBS];
    ref_allpass allpassL[REF_NUMALLPASSES], allpassR[REF_NUMALLPASSES];
    float gain, feedback, damp1, damp2, allpassfeedback, wet1, wet2, dry;
} ref_reverb;

void ref_reverb_init(ref_reverb* x, int rate);
void ref_reverb_free(ref_reverb* x);
void ref_reverb_process(ref_reverb* x, const float* inL, const float* inR, float* outL, float* outR, int n);

#ifdef __cplusplus
}
#endif

#endif
