/* compressor~: a soft-clipping saturator with one strength parameter. */
#include <math.h>

#include "LVClasses/core/externals/externals.h"

/* Defines the compressor~ class. Each sample is multiplied by a gain of pi raised to the strength,
   then mapped through atan and scaled by 2/pi, so every output stays strictly between -1 and 1.
   Floats on the right inlet become strength messages, which update the gain that each later block
   reads. */
t_class* compressor_class;

#define COMPRESSOR_PI 3.14159265358979323846
#define COMPRESSOR_TWO_OVER_PI 0.63661975f

void* compressor_new(void) {
    t_compressor* x = (t_compressor*)pd_new(compressor_class);
    /* Strength 0 and gain 1 agree, since pi to the power 0 is 1. */
    x->x_strength = 0;
    x->x_gain = 1;
    x->x_f = 0;
    /* a float on the right inlet is handled as "strength" */
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("strength"));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

void compressor_strength(t_compressor* x, t_floatarg f) {
    if (isnan(f)) return; /* NaN is no strength at all: keep the last accepted one */
    /* Strength is clamped to [-1, 5]: strength 1 gives gain 3.14159, strength -1 gives 0.31831. */
    if (f < -1) f = -1;
    if (f > 5) f = 5;
    x->x_strength = f;
    x->x_gain = (t_float)pow(COMPRESSOR_PI, (double)f);
}

t_int* compressor_perform(t_int* w) {
    const t_sample* in = (t_sample*)(w[1]);
    t_sample* out = (t_sample*)(w[2]);
    int n = (int)(w[3]);
    t_compressor* x = (t_compressor*)(w[4]);
    const t_float gain = x->x_gain;
    for (int i = 0; i < n; i++) {
        const t_sample driven = gain * in[i]; /* product in single precision */
        /* For example, input 1 at gain 1 gives atan(1) = 0.785, times 0.6366, which is about 0.5. */
        out[i] = (t_sample)(atan((double)driven) * COMPRESSOR_TWO_OVER_PI);
    }
    /* Skips the routine pointer and the four arguments that compressor_dsp added. */
    return w + 5;
}

void compressor_dsp(t_compressor* x, t_signal** sp) {
    dsp_add(compressor_perform, 4, sp[0]->s_vec, sp[1]->s_vec, (t_int)sp[0]->s_n, x);
}

void compressor_setup(void) {
    compressor_class = class_new(gensym("compressor~"), (t_newmethod)compressor_new, 0, sizeof(t_compressor),
                                 CLASS_DEFAULT, 0);
    CLASS_MAINSIGNALIN(compressor_class, t_compressor, x_f);
    class_addmethod(compressor_class, (t_method)compressor_dsp, gensym("dsp"), A_CANT, 0);
    class_addmethod(compressor_class, (t_method)compressor_strength, gensym("strength"), A_FLOAT, 0);
}
