#pragma once
// A padlayout: a named, ordered set of pads with its identifier, description, creator,
// transposition and flags. Archived as the padlayout archive (a keyed archive whose root is the
// LVPadlayout with its LVPad objects in an NSMutableArray), the format of the layout files and the
// online library's records, so that those written elsewhere read here and ours read there.
//
// Threads: layouts are read and written on worker threads too (link downloads, the slot chooser's
// loading, uploads). Every getter and setter reads or writes its field whole: scalars are atomic,
// strings, the pad list and the view are guarded by the layout's own small lock, held only while
// the field is copied in or out (never across a call into another object). The pad list itself
// (the vector the pads() pointer leads to) is not guarded: whoever changes it does so on the main
// thread, or on a copy of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "platform/archive/KeyedArchive.h"

namespace lv {

using PadList = std::vector<std::shared_ptr<LVPad>>;

class LVPadlayout {
public:
    // Transposition 0, every flag NO, rating 0, no strings, an empty pad list, no view.
    LVPadlayout();
    LVPadlayout(const LVPadlayout&) = delete;
    LVPadlayout& operator=(const LVPadlayout&) = delete;

    // Semitones the layout was transposed by since it was loaded; the pads' midi includes them.
    std::int32_t transposition() const { return transposition_.load(); }
    void setTransposition(std::int32_t t) { transposition_.store(t); }

    // "padlayout%i" with the slot index, set when the layout is put into a slot.
    std::optional<std::string> SpriteName() const { return get(spriteName_); }
    void setSpriteName(std::optional<std::string> s) { set(spriteName_, std::move(s)); }
    std::optional<std::string> name() const { return get(name_); }
    void setName(std::optional<std::string> s) { set(name_, std::move(s)); }
    // Built-in layouts: the resource file name without extension.
    std::optional<std::string> filename() const { return get(filename_); }
    void setFilename(std::optional<std::string> s) { set(filename_, std::move(s)); }
    std::optional<std::string> description() const { return get(description_); }
    void setDescription(std::optional<std::string> s) { set(description_, std::move(s)); }
    std::optional<std::string> creator() const { return get(creator_); }
    void setCreator(std::optional<std::string> s) { set(creator_, std::move(s)); }
    // The built-in file's id or a UUID text; also the custom file's name and the library's "ID".
    std::optional<std::string> objectID() const { return get(objectID_); }
    void setObjectID(std::optional<std::string> s) { set(objectID_, std::move(s)); }

    // The pad list, in building order. Never null.
    std::shared_ptr<PadList> pads() const;
    void setPads(std::shared_ptr<PadList> pads);

    bool generalsAccidentalsFlat() const { return generalsAccidentalsFlat_.load(); }
    void setGeneralsAccidentalsFlat(bool b) { generalsAccidentalsFlat_.store(b); }
    bool labels() const { return labels_.load(); }
    void setLabels(bool b) { labels_.store(b); }
    bool editable() const { return editable_.load(); }
    void setEditable(bool b) { editable_.store(b); }
    bool isCustom() const { return isCustom_.load(); }
    void setIsCustom(bool b) { isCustom_.store(b); }
    // This user's rating of the shared layout; 0 = not rated.
    float userRating() const { return userRating_.load(); }
    void setUserRating(float r) { userRating_.store(r); }

    // The entry of the custom folder this layout was read from, relative to the folder; none for a
    // layout not read from there. Never copied or archived: it names the one file this object came
    // from, which is the file a delete of this object removes.
    std::optional<std::string> customFile() const { return get(customFile_); }
    void setCustomFile(std::optional<std::string> s) { set(customFile_, std::move(s)); }

    // The playing surface, made on first show; never copied or archived.
    std::shared_ptr<LVPadlayoutSurface> view() const;
    void setView(std::shared_ptr<LVPadlayoutSurface> view);

    // Shallow copy: every field but the view, and a new list holding the same pad objects.
    std::shared_ptr<LVPadlayout> copy() const;
    // The shallow copy with a new list of copies of every pad: edits leave this layout alone.
    std::shared_ptr<LVPadlayout> deepCopy() const;

    // Same pad count and every own pad equal to some pad of the other layout; names,
    // identifiers and flags are not compared.
    bool isEqualToLayout(const LVPadlayout& other) const;

    // The padlayout archive (a binary keyed archive with this layout as its root).
    Bytes archive() const;
    // Reads a padlayout archive; throws ArchiveError for anything that is not one, and for one that
    // would decode into more than the unarchiver's bounds (objects, bytes) or kMaxPads.
    static std::shared_ptr<LVPadlayout> unarchive(const void* bytes, std::size_t size);
    static std::shared_ptr<LVPadlayout> unarchive(const Bytes& bytes) {
        return unarchive(bytes.data(), bytes.size());
    }

    // More pads than a surface can show; a decoded layout with more is refused.
    static constexpr std::size_t kMaxPads = 1024;

    // This layout as an object of a larger archive (the slot list); decode throws ArchiveError.
    std::uint64_t encode(KeyedArchiver& archiver) const;
    static std::shared_ptr<LVPadlayout> decode(const KeyedUnarchiver& unarchiver, std::uint64_t uid);

private:
    using Text = std::optional<std::string>;
    Text get(const Text& field) const;
    void set(Text& field, Text value);

    mutable std::mutex mutex_;  // guards the strings, pads_ and view_
    std::atomic<std::int32_t> transposition_{0};
    Text spriteName_, name_, filename_, description_, creator_, objectID_, customFile_;
    std::shared_ptr<PadList> pads_;
    std::atomic<bool> generalsAccidentalsFlat_{false};
    std::atomic<bool> labels_{false};
    std::atomic<bool> editable_{false};
    std::atomic<bool> isCustom_{false};
    std::atomic<float> userRating_{0};
    std::shared_ptr<LVPadlayoutSurface> view_;
};

}  // namespace lv
