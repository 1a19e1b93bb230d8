/*
 * Builds, runs and releases a stereo reverb in which each channel sums eight damped feedback combs
 * in parallel, then passes the sum through four allpasses in series. ref_reverb_init sizes every
 * delay line from a tuning in samples at 44100 Hz scaled to the rate, with the right channel's
 * tunings 23 samples longer, and zeroes the lines. ref_reverb_process runs blocks through them,
 * and the lines keep their state from call to call. ref_reverb_free releases them, and init must
 * come before the other two.
 */
#include "bench/engine/ReferenceReverb.h"

#include <stdlib.h>

static const int ref_combtuning[REF_NUMCOMBS] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
static const int ref_allpasstuning[REF_NUMALLPASSES] = {556, 441, 341, 225};
#define REF_STEREOSPREAD 23

/* Truncates and keeps at least 1 sample: at 48000 Hz a tuning of 1116 gives 53568000 / 44100 =
   1214.69, so 1214. The product is taken in 64 bits. */
static int ref_length(int rate, int tuning) {
    const long long length = (long long)rate * tuning / 44100;
    return length < 1 ? 1 : (int)length;
}

void ref_reverb_init(ref_reverb* x, int rate) {
    for (int k = 0; k < REF_NUMCOMBS; k++) {
        x->combL[k].len = ref_length(rate, ref_combtuning[k]);
        x->combR[k].len = ref_length(rate, ref_combtuning[k] + REF_STEREOSPREAD);
        x->combL[k].buf = calloc((size_t)x->combL[k].len, sizeof(float));
        x->combR[k].buf = calloc((size_t)x->combR[k].len, sizeof(float));
        x->combL[k].idx = x->combR[k].idx = 0;
        x->combL[k].store = x->combR[k].store = 0;
    }
    for (int k = 0; k < REF_NUMALLPASSES; k++) {
        x->allpassL[k].len = ref_length(rate, ref_allpasstuning[k]);
        x->allpassR[k].len = ref_length(rate, ref_allpasstuning[k] + REF_STEREOSPREAD);
        x->allpassL[k].buf = calloc((size_t)x->allpassL[k].len, sizeof(float));
        x->allpassR[k].buf = calloc((size_t)x->allpassR[k].len, sizeof(float));
        x->allpassL[k].idx = x->allpassR[k].idx = 0;
    }
    x->gain = 0.015f;
    x->feedback = 0.84f;
    x->damp1 = 0.2f;
    x->damp2 = 0.8f;
    x->allpassfeedback = 0.5f;
    /* With these values each output carries only its own channel's reverb, with no cross-feed and
       no dry input. */
    x->wet1 = 1;
    x->wet2 = 0;
    x->dry = 0;
}

void ref_reverb_free(ref_reverb* x) {
    for (int k = 0; k < REF_NUMCOMBS; k++) {
        free(x->combL[k].buf);
        free(x->combR[k].buf);
    }
    for (int k = 0; k < REF_NUMALLPASSES; k++) {
        free(x->allpassL[k].buf);
        free(x->allpassR[k].buf);
    }
}

/* Returns the sample written len ticks ago. It writes back the input plus feedback times a
   one-pole lowpass of that sample, where damp1 weighs the old filter state and damp2 the new
   sample. */
static inline float ref_comb_tick(ref_comb* c, float feedback, float damp1, float damp2, float input) {
    const float y = c->buf[c->idx];
    c->store = y * damp2 + c->store * damp1;
    c->buf[c->idx] = input + c->store * feedback;
    if (++c->idx >= c->len) c->idx = 0;
    return y;
}

static inline float ref_allpass_tick(ref_allpass* a, float feedback, float input) {
    const float b = a->buf[a->idx];
    a->buf[a->idx] = input + b * feedback;
    if (++a->idx >= a->len) a->idx = 0;
    return b - input;
}

void ref_reverb_process(ref_reverb* x, const float* inL, const float* inR, float* outL, float* outR, int n) {
    const float gain = x->gain, feedback = x->feedback, damp1 = x->damp1, damp2 = x->damp2;
    const float apfeedback = x->allpassfeedback, wet1 = x->wet1, wet2 = x->wet2, dry = x->dry;
    for (int i = 0; i < n; i++) {
        const float l = inL[i], r = inR[i];
        /* Both channels get the same mono feed; only their line lengths set them apart. */
        const float input = (l + r) * gain;
        float accL = 0, accR = 0;
        for (int k = 0; k < REF_NUMCOMBS; k++) {
            accL += ref_comb_tick(&x->combL[k], feedback, damp1, damp2, input);
            accR += ref_comb_tick(&x->combR[k], feedback, damp1, damp2, input);
        }
        for (int k = 0; k < REF_NUMALLPASSES; k++) {
            accL = ref_allpass_tick(&x->allpassL[k], apfeedback, accL);
            accR = ref_allpass_tick(&x->allpassR[k], apfeedback, accR);
        }
        outL[i] = accL * wet1 + accR * wet2 + l * dry;
        outR[i] = accR * wet1 + accL * wet2 + r * dry;
    }
}
