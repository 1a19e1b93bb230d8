/*
 * Implements the padlayout's locked field access, its shallow and deep copies, the
 * order-insensitive pad comparison and the padlayout archive. Strings, the pad list and the view
 * are copied in or swapped out under mutex_ and nothing more is done under it. copy and encode
 * read each field through its getter, so every field is read whole, but the fields together are
 * not one snapshot. encode and decode use the same keys. archive and unarchive make this layout
 * the root of a standalone archive.
 */
#include "LVClasses/core/LVPadlayout.h"

namespace lv {

LVPadlayout::LVPadlayout() : pads_(std::make_shared<PadList>()) {}

LVPadlayout::Text LVPadlayout::get(const Text& field) const {
    // The copy is made under the lock, so a concurrent set cannot tear it.
    std::lock_guard lock(mutex_);
    return field;
}

void LVPadlayout::set(Text& field, Text value) {
    std::lock_guard lock(mutex_);
    // After the swap, value holds the old string, and it is destroyed when set returns.
    field.swap(value);
    // the old value is freed after the lock is released
}

std::shared_ptr<PadList> LVPadlayout::pads() const {
    std::lock_guard lock(mutex_);
    return pads_;
}

void LVPadlayout::setPads(std::shared_ptr<PadList> pads) {
    // A null list becomes an empty one, which keeps pads() never null. It is allocated before the
    // lock is taken.
    if (!pads) pads = std::make_shared<PadList>();
    std::lock_guard lock(mutex_);
    // The old list ends up in the parameter and is released after the lock_guard, so no pad is
    // destroyed under the lock.
    pads_.swap(pads);
}

std::shared_ptr<LVPadlayoutSurface> LVPadlayout::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

void LVPadlayout::setView(std::shared_ptr<LVPadlayoutSurface> view) {
    std::lock_guard lock(mutex_);
    // Swapped for the same reason: the previous surface is released outside the lock.
    view_.swap(view);
}

std::shared_ptr<LVPadlayout> LVPadlayout::copy() const {
    // customFile and the view are left out: each names this object's own file or screen.
    auto l = std::make_shared<LVPadlayout>();
    l->setTransposition(transposition());
    l->setGeneralsAccidentalsFlat(generalsAccidentalsFlat());
    l->setLabels(labels());
    l->setEditable(editable());
    l->setSpriteName(SpriteName());
    l->setName(name());
    l->setObjectID(objectID());
    l->setFilename(filename());
    l->setDescription(description());
    l->setCreator(creator());
    l->setIsCustom(isCustom());
    l->setUserRating(userRating());
    // A new vector holding the same shared pad pointers, so pad edits show in both layouts.
    l->setPads(std::make_shared<PadList>(*pads()));
    return l;
}

std::shared_ptr<LVPadlayout> LVPadlayout::deepCopy() const {
    auto l = copy();
    auto fresh = std::make_shared<PadList>();
    // Each pad goes through LVPad::copy, which leaves its view behind, so the deep copy's pads get
    // new faces when shown.
    for (const auto& pad : *l->pads()) fresh->push_back(pad->copy());
    l->setPads(std::move(fresh));
    return l;
}

bool LVPadlayout::isEqualToLayout(const LVPadlayout& other) const {
    // Each list pointer is taken once, so a concurrent setPads cannot swap a list out mid-loop.
    auto mine = pads();
    auto theirs = other.pads();
    if (mine->size() != theirs->size()) return false;
    std::size_t count = 0;
    for (const auto& pad : *mine) {
        for (const auto& candidate : *theirs) {
            // Counts own pads that have some equal pad on the other side, stopping at the first
            // match. Order does not matter: pads {A, B} and {B, A} compare equal.
            if (pad->isEqualToPad(*candidate)) {
                ++count;
                break;
            }
        }
    }
    return count == mine->size();
}

std::uint64_t LVPadlayout::encode(KeyedArchiver& archiver) const {
    return archiver.addObject({"LVPadlayout", "NSObject"}, [this](KeyedEncoder& e) {
        e.encodeInt32("transposition", transposition());
        e.encodeString("SpriteName", SpriteName());
        e.encodeString("name", name());
        e.encodeString("objectID", objectID());
        e.encodeString("filename", filename());
        e.encodeString("description", description());
        e.encodeString("creator", creator());
        std::vector<std::uint64_t> members;
        auto list = pads();
        members.reserve(list->size());
        // The array's entry precedes its pads' in "$objects": the order in which keyed archivers
        // write a container and its members.
        std::uint64_t arrayUid = e.archiver().addArray({});
        // Each pad's encode adds its object and returns its uid. The uids are collected in list
        // order, so decode rebuilds the same order.
        for (const auto& pad : *list) members.push_back(pad->encode(e.archiver()));
        e.archiver().setArrayMembers(arrayUid, members);
        e.encodeReference("pads", arrayUid);
        e.encodeBool("generalsAccidentalsFlat", generalsAccidentalsFlat());
        e.encodeBool("labels", labels());
        e.encodeBool("editable", editable());
        // userRating and isCustom are always written, while decode accepts archives without them.
        e.encodeFloat("userRating", userRating());
        e.encodeBool("isCustom", isCustom());
    });
}

std::shared_ptr<LVPadlayout> LVPadlayout::decode(const KeyedUnarchiver& un, std::uint64_t uid) {
    auto l = std::make_shared<LVPadlayout>();
    bool found = un.decodeObject(uid, "LVPadlayout", [&](const KeyedUnarchiver::Object& o) {
        // The int is widened to double for bounded and cut back after clamping to ±kMaxNote.
        l->setTransposition(
            std::int32_t(LVPad::bounded(o.decodeInt32("transposition"), -LVPad::kMaxNote, LVPad::kMaxNote)));
        l->setSpriteName(o.decodeString("SpriteName"));
        l->setName(o.decodeString("name"));
        l->setObjectID(o.decodeString("objectID"));
        l->setFilename(o.decodeString("filename"));
        l->setDescription(o.decodeString("description"));
        l->setCreator(o.decodeString("creator"));
        auto list = std::make_shared<PadList>();
        // When arrayAt yields nothing for the "pads" reference, the layout keeps an empty pad
        // list.
        if (auto members = un.arrayAt(o.decodeReference("pads"))) {
            // Checked before reserve, so an archive claiming 1025 or more pads is refused before
            // any room is allocated for them.
            if (members->size() > kMaxPads)
                throw ArchiveError("padlayout: more than " + std::to_string(kMaxPads) + " pads");
            list->reserve(members->size());
            // A pad that fails to decode throws, and the whole layout is discarded with it.
            for (std::uint64_t m : *members) list->push_back(LVPad::decode(un, m));
        }
        l->setPads(std::move(list));
        l->setGeneralsAccidentalsFlat(o.decodeBool("generalsAccidentalsFlat"));
        l->setLabels(o.decodeBool("labels"));
        l->setEditable(o.decodeBool("editable"));
        // Missing keys leave the constructor's 0 and false.
        if (o.contains("userRating")) l->setUserRating(o.decodeFloat("userRating"));
        if (o.contains("isCustom")) l->setIsCustom(o.decodeBool("isCustom"));
    });
    if (!found) throw ArchiveError("keyed archive: no padlayout where one was expected");
    return l;
}

Bytes LVPadlayout::archive() const {
    // Each call uses a fresh archiver. The uid encode returns becomes the archive's root.
    KeyedArchiver archiver;
    std::uint64_t root = encode(archiver);
    return archiver.finish(root);
}

std::shared_ptr<LVPadlayout> LVPadlayout::unarchive(const void* bytes, std::size_t size) {
    // The unarchiver is built inside the lambda, so its parsing of the bytes runs under the same
    // wrapper as the decode.
    return decodeWithinMemory([&] {
        KeyedUnarchiver un(bytes, size);
        return decode(un, un.rootUid());
    });
}

}  // namespace lv
