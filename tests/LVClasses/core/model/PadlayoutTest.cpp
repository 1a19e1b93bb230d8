/*
 * Checks LVPadlayout: a new layout, shallow and deep copies, equality, the keyed archive written
 * and read back, the exact keys and value types it writes, reading hand-made binary and XML
 * fixtures, refusing what is not a layout, clamping values that cannot mean anything, and access
 * from two threads. The helpers pad, layoutOf and fixture build the inputs; fixtures are read from
 * LV_SOURCE_DIR, or the current directory when it is unset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/archive/PlistDocument.h"
#include "platform/pd/PdBase.h"

namespace lv {
namespace {

// Radius 10 at the origin by default, so pads built here usually differ only in pitch.
std::shared_ptr<LVPad> pad(float midi, double x = 0, double y = 0, float r = 10) {
    auto p = std::make_shared<LVPad>();
    p->setMidi(midi);
    p->setCenter({x, y});
    p->setRadius(r);
    return p;
}

// The pads go into a fresh list but are not copied: a test that changes one of them changes it
// inside the layout too.
std::shared_ptr<LVPadlayout> layoutOf(std::vector<std::shared_ptr<LVPad>> pads) {
    auto l = std::make_shared<LVPadlayout>();
    l->setPads(std::make_shared<PadList>(std::move(pads)));
    return l;
}

Bytes fixture(const std::string& name) {
    const char* root = std::getenv("LV_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/tests/fixtures/archive/" + name;
    std::ifstream in(path, std::ios::binary);
    // Throws runtime_error rather than returning empty bytes, so a missing file cannot pass for a
    // damaged archive that is expected to raise ArchiveError.
    if (!in) throw std::runtime_error("missing fixture " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(LVPadlayout, NewLayoutIsEmpty) {
    LVPadlayout l;
    EXPECT_EQ(l.transposition(), 0);
    EXPECT_FALSE(l.generalsAccidentalsFlat() || l.labels() || l.editable() || l.isCustom());
    EXPECT_EQ(l.userRating(), 0);
    EXPECT_FALSE(l.name().has_value());
    // Even an empty layout has a pad list, so callers can use size() and front checks without a
    // null test.
    ASSERT_NE(l.pads(), nullptr);
    EXPECT_TRUE(l.pads()->empty());
}

TEST(LVPadlayout, ShallowCopySharesPadsDeepCopyDoesNot) {
    auto src = layoutOf({pad(60), pad(62)});
    src->setName(std::string("n"));
    src->setTransposition(3);
    src->setView(std::make_shared<LVPadlayoutSurface>());

    auto shallow = src->copy();
    EXPECT_EQ(shallow->name(), "n");
    EXPECT_EQ(shallow->transposition(), 3);
    EXPECT_EQ(shallow->view(), nullptr);
    // Shallow copy makes a new list holding the same pad objects, so the change to 70 below shows
    // in src.
    EXPECT_NE(shallow->pads(), src->pads());  // a new list ...
    shallow->pads()->front()->setMidi(70);    // ... of the same pads
    EXPECT_EQ(src->pads()->front()->midi(), 70);

    // Deep copy copies the pads too: setting 50 on the copy leaves src at 70, while the untouched
    // second pad still compares equal.
    auto deep = src->deepCopy();
    deep->pads()->front()->setMidi(50);
    EXPECT_EQ(src->pads()->front()->midi(), 70);
    EXPECT_TRUE(deep->pads()->at(1)->isEqualToPad(*src->pads()->at(1)));
}

TEST(LVPadlayout, Equality) {
    auto a = pad(60), b = pad(62);
    // Pad order does not matter and the counts must match. The check starts from the receiver's
    // pads: {a,a} matches {a,b} but {a,b} does not match {a,a}.
    EXPECT_TRUE(layoutOf({a, a})->isEqualToLayout(*layoutOf({a, b})));
    EXPECT_FALSE(layoutOf({a, b})->isEqualToLayout(*layoutOf({a, a})));
    EXPECT_FALSE(layoutOf({a})->isEqualToLayout(*layoutOf({a, a})));
    auto named = layoutOf({a->copy(), b->copy()});
    named->setName(std::string("other"));
    named->setObjectID(std::string("x"));
    // Name and object ID are not compared; equal pads in another order and as separate copies are
    // enough.
    EXPECT_TRUE(layoutOf({b, a})->isEqualToLayout(*named));
}

TEST(LVPadlayout, ArchiveRoundTrip) {
    auto p = pad(61.5f, 100.25, 200.125, 42.5f);
    p->setFinetune(-0.25f);
    p->setLabel(std::string("R\u00e9"));
    p->setNumber(3);
    p->setAccidentalsFlat(true);
    p->setMidiOnly(true);
    p->setMidiChannel(16);
    p->setShakerMode(true);
    auto plain = pad(48);
    auto src = layoutOf({p, plain});
    src->setTransposition(-5);
    src->setSpriteName(std::string("padlayout2"));
    src->setName(std::string("Name"));
    src->setObjectID(std::string("ID"));
    // Empty and unset are kept apart: the empty description reads back as "", while the filename
    // and creator that were never set read back absent.
    src->setDescription(std::string());  // empty stays empty, none stays none (filename, creator)
    src->setGeneralsAccidentalsFlat(true);
    src->setLabels(true);
    src->setEditable(true);
    // Every flag and the rating differ from a new layout's values, so a key that is dropped or
    // misread shows as a failure.
    src->setUserRating(3.5f);
    src->setIsCustom(true);

    auto back = LVPadlayout::unarchive(src->archive());
    EXPECT_EQ(back->transposition(), -5);
    EXPECT_EQ(back->SpriteName(), "padlayout2");
    EXPECT_EQ(back->name(), "Name");
    EXPECT_EQ(back->objectID(), "ID");
    EXPECT_EQ(back->description(), "");
    EXPECT_FALSE(back->filename().has_value());
    EXPECT_FALSE(back->creator().has_value());
    EXPECT_TRUE(back->generalsAccidentalsFlat() && back->labels() && back->editable() && back->isCustom());
    EXPECT_EQ(back->userRating(), 3.5f);
    ASSERT_EQ(back->pads()->size(), 2u);
    const LVPad& q = *back->pads()->front();
    EXPECT_TRUE(q.isEqualToPad(*p));
    EXPECT_EQ(q.label(), "R\u00e9");
    EXPECT_EQ(q.number(), 3);
    EXPECT_TRUE(q.accidentalsFlat() && q.midiOnly() && q.shakerMode());
    EXPECT_EQ(q.midiChannel(), 16);
    EXPECT_EQ(q.frequency(), p->frequency());
    // The second pad has no label, and after decoding it must still have none rather than an empty
    // one.
    EXPECT_FALSE(back->pads()->at(1)->label().has_value());
}

TEST(LVPadlayout, ArchivedDirectFrequencyIsRederived) {
    auto p = std::make_shared<LVPad>();
    // The stored frequency is not trusted: decoding rebuilds it from midi 0, about 8.1758 Hz, not
    // 400.
    p->setFrequency(400);
    auto back = LVPadlayout::unarchive(layoutOf({p})->archive());
    EXPECT_NEAR(back->pads()->front()->frequency(), 8.1758f, 1e-4);
}

// Files and library records are read elsewhere too: every key in its place and with its value type.
TEST(LVPadlayout, ArchiveWritesEveryKeyInOrderWithItsType) {
    using Type = PlistDocument::Type;
    using Keys = std::vector<std::pair<std::string, Type>>;
    // Only the name and one label are set; the expected lists below still hold a Uid for every
    // string key, so unset strings keep their key as a reference.
    auto p = pad(60);
    p->setLabel(std::string("Do"));
    auto l = layoutOf({p});
    l->setName(std::string("n"));
    const Bytes bytes = l->archive();
    PlistDocument doc = PlistDocument::parse(bytes.data(), bytes.size());
    PlistDocument::Ref objects, top, rootRef, padsRef;
    ASSERT_TRUE(doc.find(doc.root(), "$objects", objects));
    ASSERT_TRUE(doc.find(doc.root(), "$top", top));
    ASSERT_TRUE(doc.find(top, "root", rootRef));
    // Lists an object's keys in stored order with the type of each value, leaving out the $class
    // entry every archived object has.
    auto keysOf = [&](PlistDocument::Ref obj) {
        Keys out;
        for (std::size_t i = 0; i < doc.count(obj); ++i) {
            std::string key(doc.bytesValue(doc.key(obj, i)));
            if (key != "$class") out.emplace_back(key, doc.type(doc.value(obj, i)));
        }
        return out;
    };
    // $top's root is a UID, an index into $objects, and that element is the layout's dictionary.
    PlistDocument::Ref layout = doc.element(objects, doc.uidValue(rootRef));
    EXPECT_EQ(keysOf(layout), (Keys{{"transposition", Type::Int},
                                    {"SpriteName", Type::Uid},
                                    {"name", Type::Uid},
                                    {"objectID", Type::Uid},
                                    {"filename", Type::Uid},
                                    {"description", Type::Uid},
                                    {"creator", Type::Uid},
                                    {"pads", Type::Uid},
                                    {"generalsAccidentalsFlat", Type::Bool},
                                    {"labels", Type::Bool},
                                    {"editable", Type::Bool},
                                    {"userRating", Type::Real},
                                    {"isCustom", Type::Bool}}));
    ASSERT_TRUE(doc.find(layout, "pads", padsRef));
    // The pads key is another UID, pointing to the array object whose NS.objects entry holds one
    // UID per pad.
    PlistDocument::Ref array = doc.element(objects, doc.uidValue(padsRef)), members;
    ASSERT_TRUE(doc.find(array, "NS.objects", members));
    ASSERT_EQ(doc.count(members), 1u);
    // A pad's center is stored as a single string and its label as a reference; the numbers must
    // keep these exact types, Real or Int.
    EXPECT_EQ(keysOf(doc.element(objects, doc.uidValue(doc.element(members, 0)))),
              (Keys{{"center", Type::String},
                    {"radius", Type::Real},
                    {"frequency", Type::Real},
                    {"label", Type::Uid},
                    {"number", Type::Int},
                    {"accidentalsFlat", Type::Bool},
                    {"midi", Type::Real},
                    {"finetune", Type::Real},
                    {"midiOnly", Type::Bool},
                    {"midiChannel", Type::Int},
                    {"shakerMode", Type::Bool}}));
}

// Archives written by hand in NSKeyedArchiver's form (tests/fixtures/archive/make_fixtures.py):
// integers where floats were written, 2- and 4-byte integers, doubles, a negative transposition,
// an NSMutableString name, a label, a pad without the newer keys, a stale stored frequency.
void expectTwoPadLayout(const LVPadlayout& l, bool withOptional) {
    // withOptional is true for the binary fixture, which stores userRating and isCustom; the
    // unrated XML form lacks them, so they read as 0 and false.
    EXPECT_EQ(l.transposition(), -3);
    EXPECT_EQ(l.SpriteName(), "padlayout1");
    EXPECT_EQ(l.name(), "Dorian \u00e9t\u00e9 \u266d");
    EXPECT_EQ(l.objectID(), "2F1B6A9E-4C3D-4E5F-8A7B-0C1D2E3F4A5B");
    EXPECT_FALSE(l.filename().has_value());
    EXPECT_EQ(l.description(), "two pads");
    EXPECT_EQ(l.creator(), "Ana");
    EXPECT_TRUE(l.generalsAccidentalsFlat());
    EXPECT_FALSE(l.labels());
    EXPECT_TRUE(l.editable());
    EXPECT_EQ(l.userRating(), withOptional ? 4.5f : 0.0f);
    EXPECT_EQ(l.isCustom(), withOptional);
    ASSERT_EQ(l.pads()->size(), 2u);
    const LVPad& a = *l.pads()->at(0);
    EXPECT_EQ(a.center(), (Point{512, 384}));
    EXPECT_EQ(a.radius(), 76.8f);
    EXPECT_EQ(a.midi(), 69);
    EXPECT_EQ(a.finetune(), 0.5f);
    // Derived from midi 69 plus finetune 0.5, not taken from the frequency stored in the file.
    EXPECT_EQ(a.frequency(), PdBase::mtof(69.5f));  // not the stored 1000
    EXPECT_EQ(a.label(), "Do");
    // A channel of 300 is kept as written, not clamped to the 16 MIDI channels.
    EXPECT_EQ(a.midiChannel(), 300);
    EXPECT_TRUE(a.accidentalsFlat() && a.shakerMode());
    EXPECT_FALSE(a.midiOnly());
    const LVPad& b = *l.pads()->at(1);
    EXPECT_EQ(b.center(), (Point{100.5, 200.25}));
    EXPECT_EQ(b.radius(), 40);
    // 70000 does not fit in 2 bytes, so this reads one of the 4-byte integers.
    EXPECT_EQ(b.number(), 70000);
    EXPECT_FALSE(b.label().has_value());
    // Pad b has none of the newer keys, so its label, flags and channel take their defaults.
    EXPECT_FALSE(b.midiOnly() || b.shakerMode());
    EXPECT_EQ(b.midiChannel(), 0);
    EXPECT_EQ(b.frequency(), PdBase::mtof(60));
}

TEST(LVPadlayout, ReadsKeyedArchivesInBinaryAndXmlForm) {
    // Both fixtures describe the same layout, so a single checker covers the binary and the XML
    // reader.
    expectTwoPadLayout(*LVPadlayout::unarchive(fixture("layout-two-pads.bplist")), true);
    expectTwoPadLayout(*LVPadlayout::unarchive(fixture("layout-two-pads-unrated.xml")), false);
}

TEST(LVPadlayout, MissingPadsReadAsAnEmptyList) {
    // A layout archived without a pads key decodes with an empty list, not a null one.
    auto l = LVPadlayout::unarchive(fixture("layout-nopads.bplist"));
    EXPECT_EQ(l->name(), "empty");
    EXPECT_TRUE(l->pads()->empty());
}

TEST(LVPadlayout, RejectsWhatIsNotAPadlayout) {
    Bytes pads = fixture("layout-two-pads.bplist");
    Bytes file = fixture("custom-file.bplist");  // root is data, not a layout
    EXPECT_THROW(LVPadlayout::unarchive(file), ArchiveError);
    // Half of a valid file must raise ArchiveError, not read past the end or return a partial
    // layout.
    Bytes cut(pads.begin(), pads.begin() + static_cast<long>(pads.size() / 2));
    EXPECT_THROW(LVPadlayout::unarchive(cut), ArchiveError);
}

// A pad's numbers come from files made elsewhere; one that is not finite reached the painter ("arcTo
// ... NaN") and the sound. Decoding clamps them into what a pad can mean.
TEST(LVPadlayout, DecodingClampsPadValuesBeyondMeaning) {
    // Each case goes through archive and unarchive; the want fields are what decoding must give.
    // Limits seen here: coordinates and radius up to 1e5, midi, finetune and transposition within
    // ±1500, radius at least 0, and NaN becoming 0.
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float radius, midi, finetune;
        double x, y;
        std::int32_t transposition;
        float wantRadius, wantMidi, wantFinetune;
        double wantX, wantY;
        std::int32_t wantTransposition;
    } cases[] = {
        {"not numbers", nan, nan, nan, 1, 2, 0, 0, 0, 0, 1, 2, 0},
        {"infinite", inf, inf, -inf, 1e300, -1e300, INT32_MAX, 1e5f, 1500, -1500, 1e5, -1e5, 1500},
        {"negative radius, huge", -5, -1e30f, 1e30f, 3, 4, INT32_MIN, 0, -1500, 1500, 3, 4, -1500},
        {"meaningful values stay", 40, 61.5f, -0.25f, 512, 384, -7, 40, 61.5f, -0.25f, 512, 384, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<LVPad>();
        p->setRadius(c.radius);
        p->setFinetune(c.finetune);
        p->setMidi(c.midi);
        p->setCenter({c.x, c.y});
        auto l = layoutOf({p});
        l->setTransposition(c.transposition);
        auto read = LVPadlayout::unarchive(l->archive());
        const LVPad& q = *read->pads()->front();
        EXPECT_EQ(q.radius(), c.wantRadius);
        EXPECT_EQ(q.midi(), c.wantMidi);
        EXPECT_EQ(q.finetune(), c.wantFinetune);
        EXPECT_EQ(q.center().x, c.wantX);
        EXPECT_EQ(q.center().y, c.wantY);
        EXPECT_EQ(read->transposition(), c.wantTransposition);
        // Whatever the input, the frequency derived after clamping must be finite.
        EXPECT_TRUE(std::isfinite(q.frequency()));
    }
}

// Fields are read and written whole from several threads (run under a sanitizer to see races).
TEST(LVPadlayout, FieldsAreIndivisibleAcrossThreads) {
    // The writer keeps replacing the name, the pad list and the rating while this thread reads
    // them; each read must be one whole value that was set. A mix of the 200- and 300-character
    // names, or a list of any size but 1, would show a torn read.
    auto l = layoutOf({pad(60)});
    const std::string longName(200, 'a'), other(300, 'b');
    l->setName(other);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            l->setName(i % 2 ? longName : other);
            l->setPads(std::make_shared<PadList>(PadList{pad(static_cast<float>(i % 100))}));
            l->setUserRating(static_cast<float>(i));
        }
    });
    for (int i = 0; i < 20000; ++i) {
        auto n = l->name();
        ASSERT_TRUE(n == longName || n == other);
        ASSERT_EQ(l->pads()->size(), 1u);
    }
    // Joined before the captured layout and strings go out of scope, since the writer holds them
    // by reference.
    writer.join();
}

}  // namespace
}  // namespace lv
