/* freeverb~: a stereo reverb after the public-domain Freeverb algorithm, reduced to three lowpass-
 * feedback comb filters and one allpass per channel. The right channel's combs are 24 samples longer
 * than the left's; both allpasses have the same length.
 *
 * Arithmetic is single precision unless a comment says otherwise, and the file is compiled without
 * floating-point contraction: the per-sample and 8-sample routines must agree bit for bit. */
#include <limits.h>
#include <math.h>
#include <string.h>

#include "LVClasses/core/externals/externals.h"

t_class* freeverb_class;

#define FREEVERB_TUNING_RATE 44100
#define FREEVERB_FIXEDGAIN 0.015f
#define FREEVERB_SCALEWET 3
#define FREEVERB_SCALEDRY 2
#define FREEVERB_SCALEDAMP 0.4
#define FREEVERB_SCALEROOM 0.28
#define FREEVERB_OFFSETROOM 0.7

/* ------------------------------------------------------------------------ settings */

static void freeverb_update(t_freeverb* x) {
    x->x_wet1 = (t_float)(x->x_wet * (x->x_width * 0.5 + 0.5)); /* bracket and product in double */
    x->x_wet2 = x->x_wet * ((1 - x->x_width) * 0.5f);
    if (x->x_mode >= 0.5f) {
        x->x_roomsize1 = 1;
        x->x_damp1 = 0;
        x->x_gain = 0;
    } else {
        x->x_roomsize1 = x->x_roomsize;
        x->x_damp1 = x->x_damp;
        x->x_gain = FREEVERB_FIXEDGAIN;
    }
    x->x_combfeedback = x->x_roomsize1;
    x->x_combdamp1 = x->x_damp1;
    x->x_combdamp2 = 1 - x->x_damp1;
}

void freeverb_setroomsize(t_freeverb* x, t_floatarg value) {
    x->x_roomsize = (t_float)(value * FREEVERB_SCALEROOM + FREEVERB_OFFSETROOM);
    freeverb_update(x);
}

void freeverb_setdamp(t_freeverb* x, t_floatarg value) {
    x->x_damp = (t_float)(value * FREEVERB_SCALEDAMP);
    freeverb_update(x);
}

void freeverb_setwidth(t_freeverb* x, t_floatarg value) {
    x->x_width = value;
    freeverb_update(x);
}

void freeverb_setwet(t_freeverb* x, t_floatarg value) {
    x->x_wet = FREEVERB_SCALEWET * value;
    freeverb_update(x);
}

void freeverb_setdry(t_freeverb* x, t_floatarg value) {
    x->x_dry = FREEVERB_SCALEDRY * value; /* read per sample: no update needed */
}

void freeverb_setmode(t_freeverb* x, t_floatarg value) {
    x->x_mode = value;
    freeverb_update(x);
}

void freeverb_mute(t_freeverb* x) {
    if (x->x_mode >= 0.5f) return; /* a frozen tail is kept */
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        memset(x->x_bufcombL[k], 0, sizeof(t_float) * (size_t)x->x_combtuningL[k]);
        memset(x->x_bufcombR[k], 0, sizeof(t_float) * (size_t)x->x_combtuningR[k]);
    }
    memset(x->x_bufallpassL, 0, sizeof(t_float) * (size_t)x->x_allpasstuningL);
    memset(x->x_bufallpassR, 0, sizeof(t_float) * (size_t)x->x_allpasstuningR);
}

void freeverb_setbypass(t_freeverb* x, t_floatarg value) {
    x->x_bypass = value;
    if (value != 0) freeverb_mute(x);
}

static double freeverb_level_db(t_float level) {
    if (level <= 0) return -96;
    return (t_float)(8.685889638065209 * log(level));
}

void freeverb_print(t_freeverb* x) {
    post("freeverb~:");
    post("  bypass: %s", x->x_bypass != 0 ? "on" : "off");
    post("  mode: %s", x->x_mode >= 0.5f ? "freeze" : "normal");
    post("  roomsize: %g",
         (t_float)((x->x_roomsize - FREEVERB_OFFSETROOM) / FREEVERB_SCALEROOM) * FREEVERB_SCALEROOM +
             FREEVERB_OFFSETROOM);
    post("  damping: %g %%", (t_float)(x->x_damp / FREEVERB_SCALEDAMP) * 100.0);
    post("  width: %g %%", x->x_width * 100.0);
    post("  wet level: %g dB", freeverb_level_db(x->x_wet));
    post("  dry level: %g dB", freeverb_level_db(x->x_dry));
}

/* ------------------------------------------------------------------------ DSP */

/* A delay line's working state, held in locals while a block runs so that the compiler can keep it in
 * registers (the object's fields could alias the line's samples). */
typedef struct {
    t_float* buf;
    int idx, len;
    t_float store; /* combs only */
} freeverb_line;

static inline freeverb_line freeverb_comb_load(t_float* buf, int idx, int len, t_float store) {
    freeverb_line line = {buf, idx, len, store};
    return line;
}

static void freeverb_load(const t_freeverb* x, freeverb_line* combL, freeverb_line* combR,
                          freeverb_line* allpassL, freeverb_line* allpassR) {
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        combL[k] =
            freeverb_comb_load(x->x_bufcombL[k], x->x_combidxL[k], x->x_combtuningL[k], x->x_filterstoreL[k]);
        combR[k] =
            freeverb_comb_load(x->x_bufcombR[k], x->x_combidxR[k], x->x_combtuningR[k], x->x_filterstoreR[k]);
    }
    *allpassL = freeverb_comb_load(x->x_bufallpassL, x->x_allpassidxL, x->x_allpasstuningL, 0);
    *allpassR = freeverb_comb_load(x->x_bufallpassR, x->x_allpassidxR, x->x_allpasstuningR, 0);
}

static void freeverb_save(t_freeverb* x, const freeverb_line* combL, const freeverb_line* combR,
                          const freeverb_line* allpassL, const freeverb_line* allpassR) {
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        x->x_combidxL[k] = combL[k].idx;
        x->x_filterstoreL[k] = combL[k].store;
        x->x_combidxR[k] = combR[k].idx;
        x->x_filterstoreR[k] = combR[k].store;
    }
    x->x_allpassidxL = allpassL->idx;
    x->x_allpassidxR = allpassR->idx;
}

/* One sample through a lowpass-feedback comb; returns the delayed sample. */
static inline t_sample freeverb_comb(freeverb_line* c, t_float feedback, t_float damp1, t_float damp2,
                                     t_sample input) {
    const t_sample y = c->buf[c->idx];
    c->store = y * damp2 + c->store * damp1;
    c->buf[c->idx] = input + c->store * feedback;
    if (++c->idx >= c->len) c->idx = 0;
    return y;
}

static inline t_sample freeverb_allpass(freeverb_line* a, t_float feedback, t_sample input) {
    const t_sample b = a->buf[a->idx];
    const t_sample out = b - input;
    a->buf[a->idx] = input + b * feedback;
    if (++a->idx >= a->len) a->idx = 0;
    return out;
}

t_int* freeverb_perform(t_int* w) {
    t_freeverb* x = (t_freeverb*)(w[1]);
    const t_sample* inL = (t_sample*)(w[2]);
    const t_sample* inR = (t_sample*)(w[3]);
    t_sample* outL = (t_sample*)(w[4]);
    t_sample* outR = (t_sample*)(w[5]);
    const int n = (int)(w[6]);

    if (x->x_bypass != 0) {
        for (int i = 0; i < n; i++) {
            const t_sample l = inL[i], r = inR[i]; /* the outputs may share the inputs' memory */
            outL[i] = l;
            outR[i] = r;
        }
        return w + 7;
    }

    const t_float gain = x->x_gain, feedback = x->x_combfeedback;
    const t_float damp1 = x->x_combdamp1, damp2 = x->x_combdamp2, apfeedback = x->x_allpassfeedback;
    const t_float wet1 = x->x_wet1, wet2 = x->x_wet2, dry = x->x_dry;
    freeverb_line combL[FREEVERB_NUMCOMBS], combR[FREEVERB_NUMCOMBS], allpassL, allpassR;
    freeverb_load(x, combL, combR, &allpassL, &allpassR);
    for (int i = 0; i < n; i++) {
        const t_sample l = inL[i], r = inR[i];
        const t_sample input = (l + r) * gain;
        t_sample accL = 0, accR = 0;
        for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
            accL += freeverb_comb(&combL[k], feedback, damp1, damp2, input);
            accR += freeverb_comb(&combR[k], feedback, damp1, damp2, input);
        }
        const t_sample apL = freeverb_allpass(&allpassL, apfeedback, accL);
        const t_sample apR = freeverb_allpass(&allpassR, apfeedback, accR);
        outL[i] = apL * wet1 + apR * wet2 + l * dry;
        outR[i] = apR * wet1 + apL * wet2 + r * dry;
    }
    freeverb_save(x, combL, combR, &allpassL, &allpassR);
    return w + 7;
}

/* The 8-sample routine works on chunks of up to FREEVERB_CHUNK samples (a multiple of 8). Each delay
 * line's samples for the chunk are taken out of the ring into a straight array, worked on with vector
 * loops, and put back; only the combs' lowpass recursions stay scalar, and the six of them run side by
 * side. Every product and sum is the per-sample routine's own, in the same order, so the results are
 * identical. Taking a chunk out of a line in one go needs the line to be at least a chunk long. */
#define FREEVERB_CHUNK 64

static inline void freeverb_take(const freeverb_line* line, t_sample* to, int m) {
    const int first = line->len - line->idx < m ? line->len - line->idx : m;
    memcpy(to, line->buf + line->idx, sizeof(t_sample) * (size_t)first);
    memcpy(to + first, line->buf, sizeof(t_sample) * (size_t)(m - first));
}

static inline void freeverb_put(freeverb_line* line, const t_sample* from, int m) {
    const int first = line->len - line->idx < m ? line->len - line->idx : m;
    memcpy(line->buf + line->idx, from, sizeof(t_sample) * (size_t)first);
    memcpy(line->buf, from + first, sizeof(t_sample) * (size_t)(m - first));
    line->idx += m;
    if (line->idx >= line->len) line->idx -= line->len;
}

static void freeverb_chunk(freeverb_line* combL, freeverb_line* combR, freeverb_line* allpassL,
                           freeverb_line* allpassR, const t_float* settings, const t_sample* l,
                           const t_sample* r, t_sample* outL, t_sample* outR, int m) {
    enum { N = FREEVERB_NUMCOMBS };
    const t_float gain = settings[0], feedback = settings[1], damp1 = settings[2], damp2 = settings[3];
    const t_float apfeedback = settings[4], wet1 = settings[5], wet2 = settings[6], dry = settings[7];
    t_sample input[FREEVERB_CHUNK], accL[FREEVERB_CHUNK], accR[FREEVERB_CHUNK];
    t_sample yL[N][FREEVERB_CHUNK], yR[N][FREEVERB_CHUNK], sL[N][FREEVERB_CHUNK], sR[N][FREEVERB_CHUNK];

    for (int i = 0; i < m; i++) input[i] = l[i] + r[i];
    for (int i = 0; i < m; i++) input[i] *= gain;

    for (int k = 0; k < N; k++) {
        freeverb_take(&combL[k], yL[k], m);
        freeverb_take(&combR[k], yR[k], m);
        for (int i = 0; i < m; i++) sL[k][i] = yL[k][i] * damp2;
        for (int i = 0; i < m; i++) sR[k][i] = yR[k][i] * damp2;
    }
    /* store := y * damp2 + store * damp1, the six recursions side by side */
    t_float storeL[N], storeR[N];
    for (int k = 0; k < N; k++) storeL[k] = combL[k].store, storeR[k] = combR[k].store;
    for (int i = 0; i < m; i++)
        for (int k = 0; k < N; k++) {
            sL[k][i] = storeL[k] = sL[k][i] + storeL[k] * damp1;
            sR[k][i] = storeR[k] = sR[k][i] + storeR[k] * damp1;
        }
    for (int i = 0; i < m; i++) accL[i] = accR[i] = 0;
    for (int k = 0; k < N; k++) {
        combL[k].store = storeL[k];
        combR[k].store = storeR[k];
        for (int i = 0; i < m; i++) sL[k][i] = input[i] + sL[k][i] * feedback; /* what goes back in */
        for (int i = 0; i < m; i++) sR[k][i] = input[i] + sR[k][i] * feedback;
        freeverb_put(&combL[k], sL[k], m);
        freeverb_put(&combR[k], sR[k], m);
        for (int i = 0; i < m; i++) accL[i] += yL[k][i];
        for (int i = 0; i < m; i++) accR[i] += yR[k][i];
    }

    /* the allpasses: out := b - acc, line := acc + b * feedback (no recursion within a chunk) */
    t_sample bL[FREEVERB_CHUNK], bR[FREEVERB_CHUNK], apL[FREEVERB_CHUNK], apR[FREEVERB_CHUNK];
    freeverb_take(allpassL, bL, m);
    freeverb_take(allpassR, bR, m);
    for (int i = 0; i < m; i++) apL[i] = bL[i] - accL[i];
    for (int i = 0; i < m; i++) apR[i] = bR[i] - accR[i];
    for (int i = 0; i < m; i++) bL[i] = accL[i] + bL[i] * apfeedback;
    for (int i = 0; i < m; i++) bR[i] = accR[i] + bR[i] * apfeedback;
    freeverb_put(allpassL, bL, m);
    freeverb_put(allpassR, bR, m);

    /* out := ap * wet1 + other ap * wet2, then + in * dry */
    t_sample mix[FREEVERB_CHUNK];
    for (int i = 0; i < m; i++) outL[i] = apL[i] * wet1;
    for (int i = 0; i < m; i++) mix[i] = apR[i] * wet2;
    for (int i = 0; i < m; i++) outL[i] += mix[i];
    for (int i = 0; i < m; i++) mix[i] = l[i] * dry;
    for (int i = 0; i < m; i++) outL[i] += mix[i];
    for (int i = 0; i < m; i++) outR[i] = apR[i] * wet1;
    for (int i = 0; i < m; i++) mix[i] = apL[i] * wet2;
    for (int i = 0; i < m; i++) outR[i] += mix[i];
    for (int i = 0; i < m; i++) mix[i] = r[i] * dry;
    for (int i = 0; i < m; i++) outR[i] += mix[i];
}

t_int* freeverb_perf8(t_int* w) {
    t_freeverb* x = (t_freeverb*)(w[1]);
    const t_sample* inL = (t_sample*)(w[2]);
    const t_sample* inR = (t_sample*)(w[3]);
    t_sample* outL = (t_sample*)(w[4]);
    t_sample* outR = (t_sample*)(w[5]);
    const int n = (int)(w[6]);
    t_sample l[FREEVERB_CHUNK], r[FREEVERB_CHUNK];

    if (x->x_bypass != 0) {
        for (int g = 0; g < n; g += 8) {
            memcpy(l, inL + g, sizeof(t_sample) * 8); /* the outputs may share the inputs' memory */
            memcpy(r, inR + g, sizeof(t_sample) * 8);
            memcpy(outL + g, l, sizeof(t_sample) * 8);
            memcpy(outR + g, r, sizeof(t_sample) * 8);
        }
        return w + 7;
    }

    /* lines shorter than a chunk (very low sample rates) go through the per-sample routine */
    int shortest = x->x_allpasstuningL < x->x_allpasstuningR ? x->x_allpasstuningL : x->x_allpasstuningR;
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        if (x->x_combtuningL[k] < shortest) shortest = x->x_combtuningL[k];
        if (x->x_combtuningR[k] < shortest) shortest = x->x_combtuningR[k];
    }
    if (shortest < FREEVERB_CHUNK) return freeverb_perform(w);

    const t_float settings[8] = {
        x->x_gain, x->x_combfeedback, x->x_combdamp1, x->x_combdamp2, x->x_allpassfeedback,
        x->x_wet1, x->x_wet2,         x->x_dry};
    freeverb_line combL[FREEVERB_NUMCOMBS], combR[FREEVERB_NUMCOMBS], allpassL, allpassR;
    freeverb_load(x, combL, combR, &allpassL, &allpassR);
    for (int g = 0; g < n; g += FREEVERB_CHUNK) {
        const int m = n - g < FREEVERB_CHUNK ? n - g : FREEVERB_CHUNK;
        /* the outputs may share the inputs' memory: take the inputs aside first */
        memcpy(l, inL + g, sizeof(t_sample) * (size_t)m);
        memcpy(r, inR + g, sizeof(t_sample) * (size_t)m);
        freeverb_chunk(combL, combR, &allpassL, &allpassR, settings, l, r, outL + g, outR + g, m);
    }
    freeverb_save(x, combL, combR, &allpassL, &allpassR);
    return w + 7;
}

void freeverb_dsp(t_freeverb* x, t_signal** sp) {
    const int n = sp[0]->s_n;
    dsp_add((n & 7) == 0 ? freeverb_perf8 : freeverb_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec,
            sp[3]->s_vec, (t_int)n);
}

/* ------------------------------------------------------------------------ life */

/* A delay length scaled from the 44100 Hz tuning, truncated, in integer arithmetic. A rate so low that
 * the length would come out as 0 still gets a line of one sample. */
static int freeverb_scaled_length(long long rate, int tuning) {
    const long long length = rate * tuning / FREEVERB_TUNING_RATE;
    return length < 1 ? 1 : (int)length;
}

static t_float* freeverb_newline(int length) {
    return (t_float*)getbytes(sizeof(t_float) * (size_t)length); /* zero-filled */
}

static void freeverb_freeline(t_float* line, int length) {
    if (line) freebytes(line, sizeof(t_float) * (size_t)length);
}

void* freeverb_new(t_floatarg f) {
    static const int combL[FREEVERB_NUMCOMBS] = {1116, 1188, 1277};
    static const int combR[FREEVERB_NUMCOMBS] = {1140, 1212, 1301};
    static const int allpass = 556;
    t_freeverb* x = (t_freeverb*)pd_new(freeverb_class); /* zero-filled */
    (void)f;                                             /* accepted and ignored */

    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);

    /* the rate truncated to an integer; the bound keeps the lengths' arithmetic in range */
    const double sr = sys_getsr();
    const long long rate = sr >= 1 ? (sr < INT_MAX ? (long long)sr : INT_MAX) : 0;
    int ok = 1;
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        x->x_combtuningL[k] = freeverb_scaled_length(rate, combL[k]);
        x->x_combtuningR[k] = freeverb_scaled_length(rate, combR[k]);
        ok &= (x->x_bufcombL[k] = freeverb_newline(x->x_combtuningL[k])) != 0;
        ok &= (x->x_bufcombR[k] = freeverb_newline(x->x_combtuningR[k])) != 0;
    }
    x->x_allpasstuningL = x->x_allpasstuningR = freeverb_scaled_length(rate, allpass);
    ok &= (x->x_bufallpassL = freeverb_newline(x->x_allpasstuningL)) != 0;
    ok &= (x->x_bufallpassR = freeverb_newline(x->x_allpasstuningR)) != 0;
    if (!ok) {
        /* the engine has already reported the failed allocation; an object without its lines
         * could only crash, so none is made */
        pd_free(&x->x_obj.ob_pd);
        return 0;
    }

    /* defaults, in order, exactly as the messages would set them */
    x->x_allpassfeedback = 0.5f;
    freeverb_setwet(x, 1.0f / FREEVERB_SCALEWET);
    freeverb_setroomsize(x, 0.5f);
    freeverb_setdry(x, 0);
    freeverb_setdamp(x, 0.5f);
    freeverb_setwidth(x, 1);
    freeverb_setmode(x, 0);
    freeverb_setbypass(x, 0);
    freeverb_mute(x);
    return x;
}

void freeverb_free(t_freeverb* x) {
    for (int k = 0; k < FREEVERB_NUMCOMBS; k++) {
        freeverb_freeline(x->x_bufcombL[k], x->x_combtuningL[k]);
        freeverb_freeline(x->x_bufcombR[k], x->x_combtuningR[k]);
        x->x_bufcombL[k] = x->x_bufcombR[k] = 0;
    }
    freeverb_freeline(x->x_bufallpassL, x->x_allpasstuningL);
    freeverb_freeline(x->x_bufallpassR, x->x_allpasstuningR);
    x->x_bufallpassL = x->x_bufallpassR = 0;
}

void freeverb_setup(void) {
    freeverb_class = class_new(gensym("freeverb~"), (t_newmethod)(t_method)freeverb_new,
                               (t_method)freeverb_free, sizeof(t_freeverb), CLASS_DEFAULT, A_DEFFLOAT, 0);
    CLASS_MAINSIGNALIN(freeverb_class, t_freeverb, x_f);
    class_addmethod(freeverb_class, (t_method)freeverb_dsp, gensym("dsp"), A_CANT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setroomsize, gensym("roomsize"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setdamp, gensym("damping"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setwidth, gensym("width"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setwet, gensym("wet"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setdry, gensym("dry"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setmode, gensym("freeze"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_setbypass, gensym("bypass"), A_FLOAT, 0);
    class_addmethod(freeverb_class, (t_method)freeverb_mute, gensym("clear"), 0);
    class_addmethod(freeverb_class, (t_method)freeverb_print, gensym("print"), 0);
}
