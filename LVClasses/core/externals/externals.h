/* The system's own signal classes, compressor~ and freeverb~, written against the engine's extension
 * interface (m_pd.h). The structs are visible so that tests can create objects and drive the DSP
 * routines directly.
 *
 * Threads: setup functions, constructors, destructors and message methods run wherever the engine
 * processes messages; the perform routines run on the audio thread. The engine serialises all of them
 * under its one lock; the objects keep no lock of their own. */
#ifndef LV_EXTERNALS_H
#define LV_EXTERNALS_H

#include "m_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- compressor~: soft-clipping saturator, out = atan(gain * in) * 2/pi, gain = pi^strength ---- */

typedef struct _compressor {
    t_object x_obj;
    t_float x_strength; /* last accepted strength, in [-1, 5] */
    t_float x_gain;     /* pi ^ strength */
    t_float x_f;        /* main signal inlet's scalar */
} t_compressor;

extern t_class* compressor_class;

void compressor_setup(void);
void* compressor_new(void);
void compressor_strength(t_compressor* x, t_floatarg f);
void compressor_dsp(t_compressor* x, t_signal** sp);
t_int* compressor_perform(t_int* w); /* w: routine, in, out, n, object */

/* ---- freeverb~: reduced stereo Freeverb, three combs and one allpass per channel ---- */

#define FREEVERB_NUMCOMBS 3

typedef struct _freeverb {
    t_object x_obj;
    t_float x_gain;
    t_float x_roomsize;
    t_float x_roomsize1; /* effective: room size, or 1 when frozen */
    t_float x_damp;
    t_float x_damp1; /* effective: damping, or 0 when frozen */
    t_float x_wet;
    t_float x_wet1;
    t_float x_wet2;
    t_float x_dry;
    t_float x_width;
    t_float x_mode; /* freeze when >= 0.5 */
    t_float x_bypass;
    t_float x_allpassfeedback;
    t_float x_combfeedback;
    t_float x_combdamp1;
    t_float x_combdamp2;
    t_float x_filterstoreL[FREEVERB_NUMCOMBS];
    t_float x_filterstoreR[FREEVERB_NUMCOMBS];
    t_float* x_bufcombL[FREEVERB_NUMCOMBS];
    t_float* x_bufcombR[FREEVERB_NUMCOMBS];
    int x_combidxL[FREEVERB_NUMCOMBS];
    int x_combidxR[FREEVERB_NUMCOMBS];
    t_float* x_bufallpassL;
    t_float* x_bufallpassR;
    int x_allpassidxL;
    int x_allpassidxR;
    int x_combtuningL[FREEVERB_NUMCOMBS];
    int x_combtuningR[FREEVERB_NUMCOMBS];
    int x_allpasstuningL;
    int x_allpasstuningR;
    t_float x_f; /* left signal inlet's scalar */
} t_freeverb;

extern t_class* freeverb_class;

void freeverb_setup(void);
void* freeverb_new(t_floatarg f);
void freeverb_free(t_freeverb* x);
void freeverb_setroomsize(t_freeverb* x, t_floatarg value);
void freeverb_setdamp(t_freeverb* x, t_floatarg value);
void freeverb_setwidth(t_freeverb* x, t_floatarg value);
void freeverb_setwet(t_freeverb* x, t_floatarg value);
void freeverb_setdry(t_freeverb* x, t_floatarg value);
void freeverb_setmode(t_freeverb* x, t_floatarg value);
void freeverb_setbypass(t_freeverb* x, t_floatarg value);
void freeverb_mute(t_freeverb* x);
void freeverb_print(t_freeverb* x);
void freeverb_dsp(t_freeverb* x, t_signal** sp);
/* w: routine, object, left in, right in, left out, right out, n. perf8 needs n a multiple of 8. */
t_int* freeverb_perform(t_int* w);
t_int* freeverb_perf8(t_int* w);

#ifdef __cplusplus
}
#endif

#endif
