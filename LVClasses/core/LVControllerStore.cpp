// LVController as the padlayout store: custom layout files, identifiers, the slot list archive.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVShareKeys.h"
#include "platform/files/Files.h"
#include "platform/log/LogLimit.h"

namespace lv {

namespace fs = std::filesystem;

std::string LVController::getCustomLayoutsPath() {
    std::string path = files::documentsPath() + "/CustomPadlayouts";
    std::error_code ec;
    fs::create_directories(path, ec);  // a failure shows when the folder is used
    return path;
}

std::string LVController::createUUID() {
    // A version 4 (random) identifier from the system's entropy source.
    std::random_device rd;
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        std::uint32_t r = rd();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 0x0F];
    }
    return s;
}

std::optional<std::string> LVController::customFilePath(const std::optional<std::string>& objectID) {
    // The identifier comes from archives made elsewhere: it must name a file directly inside the
    // custom folder, and not one of our hidden temporary files.
    if (!objectID || objectID->empty() || objectID->size() > 255) return std::nullopt;
    const std::string& id = *objectID;
    if (id.front() == '.' || id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return getCustomLayoutsPath() + "/" + id;
}

Bytes LVController::encodeCustomFile(const LVPadlayout& layout) {
    Bytes inner = layout.archive();
    KeyedArchiver archiver;
    return archiver.finish(archiver.addData(inner.data(), inner.size()));
}

std::shared_ptr<LVPadlayout> LVController::decodeCustomFile(const Bytes& bytes) {
    return decodeWithinMemory([&] {
        KeyedUnarchiver un(bytes.data(), bytes.size());
        std::optional<Bytes> inner = un.dataAt(un.rootUid());
        if (!inner) throw ArchiveError("custom padlayout file: the root is none");
        return LVPadlayout::unarchive(*inner);
    });
}

Bytes LVController::encodeSlotList(const PadlayoutList& layouts) {
    KeyedArchiver archiver;
    std::uint64_t list = archiver.addArray({});
    std::vector<std::uint64_t> members;
    for (const auto& l : layouts) members.push_back(l->encode(archiver));
    archiver.setArrayMembers(list, members);
    return archiver.finish(list);
}

PadlayoutList LVController::decodeSlotList(const Bytes& bytes) {
    return decodeWithinMemory([&] {
        KeyedUnarchiver un(bytes.data(), bytes.size());
        std::optional<std::vector<std::uint64_t>> members = un.arrayAt(un.rootUid());
        if (!members) throw ArchiveError("slot list: the root is none");
        if (members->size() > kMaxSlots)
            throw ArchiveError("slot list: more than " + std::to_string(kMaxSlots) + " slots");
        PadlayoutList layouts;
        for (std::uint64_t m : *members) layouts.push_back(LVPadlayout::decode(un, m));
        return layouts;
    });
}

bool LVController::storePadlayout(const LVPadlayout& layout) {
    std::optional<std::string> id = layout.objectID();
    std::optional<std::string> path = customFilePath(id);
    if (!path) {
        log("padlayout not stored: its identifier cannot be a file name: \"" + outsideText(id.value_or("")) +
            "\"");
        return false;
    }
    if (!layout.editable() && isOwnPadlayout(*id)) {
        log("padlayout not stored: keeping the user's own layout " + outsideText(*id));
        return false;
    }
    std::string error;
    if (!files::writeFileAtomically(*path, encodeCustomFile(layout), &error)) {
        log("padlayout not stored: " + error);
        return false;
    }
    return true;
}

bool LVController::isOwnPadlayout(const std::string& objectID) {
    const std::optional<std::string> path = customFilePath(objectID);
    if (!path) return false;
    if (shareKeys::held(objectID)) return true;
    if (auto existing = files::readFile(*path, PlistDocument::kMaxBytes)) {
        try {
            return decodeCustomFile(*existing)->editable();
        } catch (const ArchiveError&) {
            // a damaged file is nobody's layout
        }
    }
    return false;
}

bool LVController::removeCustomPadlayout(const std::optional<std::string>& objectID) {
    std::optional<std::string> path = customFilePath(objectID);
    if (!path) {
        log("padlayout not removed: its identifier cannot be a file name: \"" + objectID.value_or("") + "\"");
        return false;
    }
    // unlink, not a general remove: an entry of that name that is a folder stays.
    if (::unlink(path->c_str()) != 0) {
        log("padlayout not removed: " + *path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool LVController::removeCustomPadlayout(const LVPadlayout& layout) {
    const std::optional<std::string> entry = layout.customFile();
    if (!entry) return removeCustomPadlayout(layout.objectID());
    // The entry was found by walking the folder; it is taken only while it still leads to a file of
    // the folder (no step up, no folder on the way replaced by a link to elsewhere since).
    const fs::path folder = getCustomLayoutsPath();
    const fs::path rel(*entry);
    bool inside = !entry->empty() && rel.is_relative();
    for (const auto& part : rel) inside = inside && part != ".." && part != "." && !part.empty();
    std::error_code parentEc, folderEc;
    const fs::path parent = fs::canonical((folder / rel).parent_path(), parentEc);
    const fs::path realFolder = fs::canonical(folder, folderEc);
    const fs::path fromFolder = parent.lexically_relative(realFolder);
    inside = inside && !parentEc && !folderEc && !fromFolder.empty() && *fromFolder.begin() != "..";
    if (!inside) {
        log("padlayout not removed: its entry is not in the custom folder: \"" + outsideText(*entry) + "\"");
        return false;
    }
    const std::string path = (folder / rel).string();
    if (::unlink(path.c_str()) != 0) {
        log("padlayout not removed: " + outsideText(path) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void LVController::loadCustomPadlayouts() {
    std::string folder = getCustomLayoutsPath();
    auto list = std::make_shared<PadlayoutList>();
    std::error_code ec;
    // The files in name order: the directory order of Linux file systems is arbitrary, and the
    // list's order is what the slot chooser shows.
    std::vector<fs::path> entries;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string rel = p.lexically_relative(folder).string();
        if (p.filename().string().rfind(files::kTemporaryPrefix, 0) == 0) continue;  // a write under way
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) {
            if (!it->is_directory(typeEc))
                log("skipping custom padlayout entry " + rel + ": not a file");
            else
                log("skipping custom padlayout entry " + rel + ": a folder");
            continue;
        }
        entries.push_back(p);
    }
    if (ec) log("cannot read the custom padlayout folder " + folder + ": " + ec.message());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        std::string rel = p.lexically_relative(folder).string();
        auto bytes = files::readFile(p.string(), PlistDocument::kMaxBytes);
        if (!bytes) {
            log("skipping custom padlayout entry " + rel + ": cannot be read or too large");
            continue;
        }
        try {
            auto layout = decodeCustomFile(*bytes);
            layout->setIsCustom(true);
            layout->setCustomFile(rel);
            // A file made by copying or renaming another holds an identifier that is not its name;
            // that identifier would lead a save or delete of this layout to another file.
            if (rel.find('/') == std::string::npos && layout->objectID() != rel && customFilePath(rel))
                layout->setObjectID(rel);
            list->push_back(std::move(layout));
        } catch (const ArchiveError& e) {
            log("skipping custom padlayout entry " + rel + ": " + e.what());
        }
    }
    setCustomPadlayouts(std::move(list));
}

}  // namespace lv
