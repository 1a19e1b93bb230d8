#pragma once
// The process-wide controller: the padlayout store (built-in XML layouts, custom layout files,
// layout identifiers, the custom file and slot list formats) and, beside it, the settings store.
//
// Threads: main thread, except where a method says otherwise. buildinPadlayouts,
// customPadlayouts and contentRect are read and written whole (each under the controller's
// small lock, held only while the pointer or rectangle is copied); the lists themselves are not
// guarded: a reload builds a new list and swaps it in, so a list once fetched never changes under
// its reader.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVPadlayout.h"

namespace lv {

using PadlayoutList = std::vector<std::shared_ptr<LVPadlayout>>;

class LVController {
public:
    // Receives each log line (without a newline). The default writes to standard error.
    using LogSink = std::function<void(const std::string&)>;

    LVController();
    LVController(const LVController&) = delete;
    LVController& operator=(const LVController&) = delete;

    // The one controller, made on first request (main thread).
    static LVController& sharedController();

    void setLogSink(LogSink sink);

    // ---- Padlayout store ------------------------------------------------------------------------

    // Built-in layouts in the order the resource folder is enumerated; null until first loaded.
    // Any thread.
    std::shared_ptr<PadlayoutList> buildinPadlayouts() const;
    void setBuildinPadlayouts(std::shared_ptr<PadlayoutList> list);
    // Custom layouts in the order the custom folder is enumerated; null until first loaded.
    // Any thread.
    std::shared_ptr<PadlayoutList> customPadlayouts() const;
    void setCustomPadlayouts(std::shared_ptr<PadlayoutList> list);

    // The landscape play area in points ((0, 0, 1024, 768) until the root screen sets it); the
    // built-in layouts are scaled to its size. Any thread.
    Rect contentRect() const;
    void setContentRect(Rect rect);

    // The custom folder (documents folder + "/CustomPadlayouts"), created with its parents when
    // missing. Any thread.
    static std::string getCustomLayoutsPath();
    // A new identifier: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12. Any thread.
    static std::string createUUID();
    // The custom file's path for an identifier, or none when the identifier cannot be a file name
    // inside the custom folder (empty, ".", "..", a leading dot, a slash, a NUL byte, longer than
    // 255 bytes). Any thread.
    static std::optional<std::string> customFilePath(const std::optional<std::string>& objectID);

    // Writes the layout's custom file (atomically), replacing one of the same identifier, except
    // that a layout that is not editable (a download) never replaces an editable layout the user
    // made: that file is kept. Returns whether the file was written; failures are logged.
    // Main thread or a worker.
    bool storePadlayout(const LVPadlayout& layout);
    // Rebuilds customPadlayouts from the custom folder: the new list is built first and then
    // swapped in. Entries that are not custom padlayout files are skipped with one log line each.
    // Main thread or a worker.
    void loadCustomPadlayouts();

    // A new layout read from the built-in XML file "padlayouts/<name>.xml" of the resource folder
    // (name may hold a subfolder path), its pads scaled to contentRect and transposed by
    // transposition. A missing, unreadable or malformed file gives a layout with only filename,
    // transposition and editable NO set; so does a name that would lead outside the folder.
    // Main thread or a worker.
    std::shared_ptr<LVPadlayout> LoadPadlayout(const std::string& name, std::int32_t transposition) const;
    // Fills buildinPadlayouts once per run from every ".xml" file below the resource folder
    // "padlayouts", in the order the folder is enumerated. Main thread or a worker; a second
    // caller waits for the first.
    void loadBuildInPadlayouts();

    // ---- File formats ---------------------------------------------------------------------------

    // The custom padlayout file: a keyed archive whose root is data holding the padlayout archive.
    static Bytes encodeCustomFile(const LVPadlayout& layout);
    // Throws ArchiveError. isCustom is not set here.
    static std::shared_ptr<LVPadlayout> decodeCustomFile(const Bytes& bytes);
    // The slot list archive: a keyed archive whose root is the array of the slots' layouts.
    static Bytes encodeSlotList(const PadlayoutList& layouts);
    // Throws ArchiveError.
    static PadlayoutList decodeSlotList(const Bytes& bytes);

private:
    void log(const std::string& line) const;

    std::mutex buildinLoad_;    // serialises loadBuildInPadlayouts (held across the folder walk)
    mutable std::mutex mutex_;  // guards the two list pointers, contentRect_ and log_
    std::shared_ptr<PadlayoutList> buildin_;
    std::shared_ptr<PadlayoutList> custom_;
    Rect contentRect_{{0, 0}, {1024, 768}};
    LogSink log_;
};

}  // namespace lv
