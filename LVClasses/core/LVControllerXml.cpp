// LVController's reader of the built-in XML padlayouts.
#include <algorithm>
#include <filesystem>
#include <limits>

#include "LVClasses/core/LVController.h"
#include "platform/files/Files.h"
#include "platform/xml/TextValues.h"
#include "platform/xml/XmlDocument.h"

namespace lv {

namespace fs = std::filesystem;

namespace {

// Layout files are small; anything larger is not one of ours.
constexpr std::size_t kMaxLayoutFileBytes = 4u << 20;

// Rejects empty names, absolute names, names holding a NUL and any name with a ".." part, so
// joining it under the padlayouts folder cannot leave that folder. Subfolders pass: "sets/five" is
// accepted, "../five" is not.
bool staysInside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    for (const auto& part : fs::path(name)) {
        if (part == "..") return false;
    }
    return true;
}

// A missing attribute reads as 0, so a pad without "r" gets radius 0 and one without "x" sits at
// the left edge.
float attributeFloat(const XmlElement& e, const char* name) {
    std::optional<std::string> text = e.attribute(name);
    return text ? textFloatValue(*text) : 0.0f;
}

}  // namespace

// A rejected name or an unreadable or oversized file passes empty bytes on. The caller still gets
// a layout, never null, carrying this name as its filename and the given transposition.
std::shared_ptr<LVPadlayout> LVController::LoadPadlayout(const std::string& name,
                                                         std::int32_t transposition) const {
    std::optional<Bytes> bytes;
    if (staysInside(name))
        bytes = files::readFile(files::resourcesPath() + "/padlayouts/" + name + ".xml", kMaxLayoutFileBytes);
    return readPadlayoutXml(bytes ? *bytes : Bytes(), name, transposition, contentRect().size);
}

// Positions in the file are fractions of the surface. x scales by the width, while y and the
// radius both scale by the height. Example: x 0.5, y 0.25 and r 0.1 on a 1024 by 768 surface give
// a centre of (512, 192) and a radius of 76.8.
std::shared_ptr<LVPadlayout> LVController::readPadlayoutXml(const Bytes& bytes, const std::string& name,
                                                            std::int32_t transposition, Size surface) {
    auto layout = std::make_shared<LVPadlayout>();
    std::unique_ptr<XmlDocument> doc = XmlDocument::fromBytes(bytes.data(), bytes.size());
    // Without a parsed document an empty element stands in, so the reads below still run.
    XmlElement root = doc ? doc->root() : XmlElement();
    XmlElement pads = root.firstChild("pads");
    XmlElement title = root.firstChild("title");
    XmlElement objectID = root.firstChild("objectID");
    XmlElement description = root.firstChild("description");

    // An absent attribute is an empty optional and compares unequal, so only an explicit "flat"
    // sets it.
    if (root.attribute("accidentals") == "flat") layout->setGeneralsAccidentalsFlat(true);
    std::optional<std::string> labels = root.attribute("labels");
    layout->setLabels(labels && textBoolValue(*labels));
    layout->setDescription(description.text());
    layout->setFilename(name);
    layout->setName(title.text());
    layout->setObjectID(objectID.text());
    layout->setTransposition(transposition);
    layout->setEditable(false);

    // The surface size as 32-bit floats; the products are 32-bit too.
    const float width = static_cast<float>(surface.width);
    const float height = static_cast<float>(surface.height);
    // Values beyond a pad's meaning (an "inf" or "1e39" in the file) are clamped, as the archive
    // reader does.
    auto within = [](float v, double limit) { return static_cast<float>(LVPad::bounded(v, -limit, limit)); };

    auto list = std::make_shared<PadList>();
    std::int32_t i = 0;
    for (const XmlElement& e : pads.children("pad")) {
        auto pad = std::make_shared<LVPad>();
        // Each pad starts from the layout's accidentals. A pad's own "flat" or "sharp" overrides
        // that, and any other value keeps the layout's setting.
        pad->setAccidentalsFlat(layout->generalsAccidentalsFlat());
        pad->setCenter({within(width * attributeFloat(e, "x"), LVPad::kMaxCoordinate),
                        within(height * attributeFloat(e, "y"), LVPad::kMaxCoordinate)});
        // A "freq" attribute takes precedence over "midi". Otherwise the transposition is added
        // before clamping: midi 60 with transposition -2 gives 58.
        if (e.attribute("freq")) {
            pad->setFrequency(
                float(LVPad::bounded(attributeFloat(e, "freq"), 0, std::numeric_limits<float>::max())));
        } else {
            pad->setMidi(
                within(static_cast<float>(transposition) + attributeFloat(e, "midi"), LVPad::kMaxNote));
        }
        std::optional<std::string> accidentals = e.attribute("accidentals");
        if (accidentals == "flat") pad->setAccidentalsFlat(true);
        if (accidentals == "sharp") pad->setAccidentalsFlat(false);
        pad->setRadius(float(LVPad::bounded(height * attributeFloat(e, "r"), 0, LVPad::kMaxRadius)));
        if (layout->labels()) {
            if (std::optional<std::string> text = e.text()) pad->setLabel(std::move(text));
        }
        // Pads are numbered from 0 in file order.
        pad->setNumber(i++);
        list->push_back(std::move(pad));
    }
    layout->setPads(std::move(list));
    return layout;
}

void LVController::loadBuildInPadlayouts() {
    // The lock and the check together make concurrent callers load only once. Later calls return
    // at once because the list already exists.
    std::lock_guard load(buildinLoad_);
    if (buildinPadlayouts()) return;
    auto list = std::make_shared<PadlayoutList>();
    const std::string folder = files::resourcesPath() + "/padlayouts";
    std::error_code ec;
    std::vector<std::string> names;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".xml") continue;
        // Each name is kept relative to the folder without its extension, so "sets/five.xml"
        // becomes "sets/five". LoadPadlayout accepts that name and adds ".xml" back.
        names.push_back(p.lexically_relative(folder).replace_extension().string());
    }
    // An error ends the walk, but the names already found are still loaded.
    if (ec) log("cannot read the built-in padlayout folder " + folder + ": " + ec.message());
    // In name order: the directory order of Linux file systems is arbitrary, and the list's order
    // is visible (the slot chooser, the template picker) and meaningful (the empty layout is the
    // sixth).
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) list->push_back(LoadPadlayout(name, 0));
    setBuildinPadlayouts(std::move(list));
}

}  // namespace lv
