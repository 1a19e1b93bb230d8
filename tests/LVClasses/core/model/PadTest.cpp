/*
 * Checks LVPad on its own: a new pad's values, the note name and label derived from midi and the
 * flat flag, the finetune text, how frequency follows midi and finetune through PdBase::mtof, what
 * copy carries over and which fields equality looks at. Every test builds its own pads, so no
 * state passes between tests.
 */
#include <gtest/gtest.h>

#include "LVClasses/core/LVPad.h"
#include "platform/pd/PdBase.h"

namespace lv {
namespace {

TEST(LVPad, NewPadIsZero) {
    LVPad p;
    EXPECT_EQ(p.center(), Point{});
    EXPECT_EQ(p.radius(), 0);
    EXPECT_EQ(p.frequency(), 0);
    EXPECT_FALSE(p.label().has_value());
    EXPECT_EQ(p.midi(), 0);
    EXPECT_EQ(p.midiChannel(), 0);
    EXPECT_FALSE(p.accidentalsFlat() || p.midiOnly() || p.shakerMode());
}

TEST(LVPad, Notename) {
    struct Case {
        float midi;
        bool flat;
        const char* name;
    };
    // Worked examples: 60 gives octave 60/12 - 1 = 4, so "C4"; 61 is "Db4" with flat set and "C#4"
    // without; 127 is 10 octaves and 7 semitones, "G9". A fraction is dropped, so 60.9 still names
    // C4.
    const Case cases[] = {
        {60, false, "C4"},     {61, true, "Db4"},
        {61, false, "C#4"},    {0, false, "C-1"},
        {-12, false, "C-2"},   {-1, false, ""},
        {-13, true, ""},       {60.9f, false, "C4"},
        {-0.5f, false, "C-1"}, {70, true, "Bb4"},
        {127, false, "G9"},    {1e12f, false, "C178956959"},  // clamped to the int range, not undefined
    };
    for (const Case& c : cases) {
        LVPad p;
        p.setAccidentalsFlat(c.flat);
        p.setMidi(c.midi);
        EXPECT_EQ(p.notename(), c.name) << c.midi;
    }
}

TEST(LVPad, LabelsFallBackToTheNoteName) {
    LVPad p;
    p.setMidi(60);
    EXPECT_EQ(p.padLabel(), "C4");
    p.setLabel(std::string());
    EXPECT_EQ(p.padLabel(), "C4");
    p.setLabel(std::string("Do"));
    EXPECT_EQ(p.padLabel(), "Do");
}

TEST(LVPad, FinetuneLabel) {
    // The float 1.005f is slightly below 1.005, so it prints as "1.00"; zero gets the plus-minus
    // sign instead of + or -.
    const std::pair<float, const char*> cases[] = {
        {0, "\u00B1 0.00 ct"}, {0.1f, "+ 0.10 ct"}, {-0.25f, "- 0.25 ct"}, {1.005f, "+ 1.00 ct"}};
    for (const auto& [ft, text] : cases) {
        LVPad p;
        p.setFinetune(ft);
        EXPECT_EQ(p.padFinetuneLabel(), text) << ft;
    }
}

TEST(LVPad, FrequencyFollowsMidiAndFinetune) {
    LVPad p;
    p.setMidi(69);
    EXPECT_EQ(p.frequency(), 440.0f);
    p.setFinetune(0.5f);
    EXPECT_EQ(p.frequency(), PdBase::mtof(69.5f));
    p.setFinetune(0);
    // A note of 1500 sounds as mtof(1499) and a note of -1500 as 0 Hz, the same limits as Pd's
    // mtof.
    p.setMidi(1500);
    EXPECT_EQ(p.frequency(), PdBase::mtof(1499));
    p.setMidi(-1500);
    EXPECT_EQ(p.frequency(), 0.0f);
}

TEST(LVPad, DirectFrequencyHoldsUntilCopied) {
    LVPad p;
    // A directly set frequency is returned as is, but copy derives it again from midi 0, which is
    // about 8.1758 Hz.
    p.setFrequency(400);
    EXPECT_EQ(p.frequency(), 400.0f);
    EXPECT_NEAR(p.copy()->frequency(), 8.1758f, 1e-4);
}

TEST(LVPad, CopyTakesEveryFieldButTheView) {
    LVPad p;
    p.setCenter({10.5, 20.25});
    p.setRadius(30);
    p.setLabel(std::string("x"));
    p.setNumber(7);
    p.setAccidentalsFlat(true);
    p.setMidi(61.5f);
    p.setFinetune(-0.3f);
    p.setMidiOnly(true);
    p.setMidiChannel(16);
    p.setShakerMode(true);
    // The view is set only to show that copy leaves it out.
    p.setView(std::make_shared<LVPadFace>());
    auto c = p.copy();
    EXPECT_TRUE(c->isEqualToPad(p));
    EXPECT_EQ(c->label(), p.label());
    EXPECT_EQ(c->number(), 7);
    EXPECT_TRUE(c->accidentalsFlat() && c->midiOnly() && c->shakerMode());
    EXPECT_EQ(c->midiChannel(), 16);
    EXPECT_EQ(c->frequency(), p.frequency());
    EXPECT_EQ(c->view(), nullptr);
}

TEST(LVPad, EqualityComparesPitchAndGeometryOnly) {
    LVPad a;
    a.setMidi(60);
    a.setCenter({1, 2});
    a.setRadius(3);
    auto b = a.copy();
    // Label, MIDI channel and a direct frequency differ in b, yet it still compares equal; each
    // case below changes one compared field by a small step.
    b->setLabel(std::string("other"));
    b->setMidiChannel(3);
    b->setFrequency(1);
    EXPECT_TRUE(a.isEqualToPad(*b));
    for (int field = 0; field < 5; ++field) {
        auto c = a.copy();
        if (field == 0) c->setMidi(60.5f);
        if (field == 1) c->setFinetune(0.01f);
        if (field == 2) c->setCenter({1.5, 2});
        if (field == 3) c->setCenter({1, 2.5});
        if (field == 4) c->setRadius(3.5f);
        EXPECT_FALSE(a.isEqualToPad(*c)) << field;
    }
}

}  // namespace
}  // namespace lv
