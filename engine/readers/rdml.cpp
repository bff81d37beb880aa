// The RDML reader: the document is read as a stream of XML events and only the elements the
// analysis needs are kept, so a file costs memory by its readings, not by its size.
#include "engine/readers/rdml.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/archive.hpp"
#include "engine/xml_reader.hpp"

namespace tavrell {

namespace {

constexpr const char* kWhat = "The RDML file";
// Bounds the text gathered for one element, even when it arrives as several text events; exactly
// 65536 bytes still pass.
constexpr std::size_t kMostTextBytes = 1 << 16;

// Text taken from the file goes through excerpt before it enters a message.
std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += excerpt(text);
    out += '\'';
    return out;
}

// The reason continues the sentence begun by kWhat, so it starts with a verb. Since this never
// returns, callers go on to use the value they have just tested.
[[noreturn]] void refuse(const std::string& why) {
    throw Failure(std::string(kWhat) + " " + why);
}

// ---- Plates -----------------------------------------------------------------------------

struct Plate {
    int rows = 0;
    int columns = 0;
};

constexpr Plate kPlate96{8, 12};
constexpr Plate kPlate384{16, 24};

// Both sides must fit as they stand, with no turning: 12 × 8 does not fit 8 × 12, but it does fit
// 16 × 24.
bool fits(Plate inner, Plate outer) {
    return inner.rows <= outer.rows && inner.columns <= outer.columns;
}

// Counts from 0, so (0, 0) gives "A1" and (7, 11) gives "H12". The row must stay below 26 to give
// a letter; place_reactions has checked it against a layout of at most 16 rows.
std::string well_key(int row, int column) {
    return std::string(1, static_cast<char>('A' + row)) + std::to_string(column + 1);
}

// A key such as "C10" as (row, column) counted from 0; none for anything else.
std::optional<std::pair<int, int>> key_position(std::string_view id) {
    // One capital letter and one or two digits: "C10" gives (2, 9).
    if (id.size() < 2 || id.size() > 3 || id[0] < 'A' || id[0] > 'Z')
        return std::nullopt;
    auto column = read_whole_number(id.substr(1));
    if (!column || *column < 1 || *column > 99 || !std::isdigit(static_cast<unsigned char>(id[1])))
        return std::nullopt;
    // Writing the number back and comparing catches leading zeros: "01" reads as 1, which is
    // written "1".
    if (id.substr(1) != std::to_string(*column))
        return std::nullopt;  // "A01" or "A+1" is no key
    return std::make_pair(id[0] - 'A', static_cast<int>(*column) - 1);
}

// An empty id does not count as a number; it goes to key_position, which turns it down for its
// length.
bool all_digits(std::string_view text) {
    return !text.empty() && is_digits(text);
}

// What the run says about its plate: rows and columns (1.1 and later), or a named format.
struct PcrFormat {
    std::string rows, columns;  // as written
    std::string named;          // the 1.0 text, e.g. "96-well plate; A1-H12"
};

// The id stays as written until the run ends, because the well it names depends on the plate
// layout, which is settled only then.
struct RawReaction {
    std::string id;
    RdmlReaction reaction;
};

// The plate a run's reactions go on; a declared layout of zero size means "ids are keys".
Plate declared_layout(const PcrFormat& format, const std::string& run) {
    // Either count is enough to enter this branch, and then both must be valid. The upper bound is
    // tested before the values are narrowed to int.
    if (!format.rows.empty() || !format.columns.empty()) {
        auto rows = read_whole_number(format.rows);
        auto columns = read_whole_number(format.columns);
        if (!rows || !columns || *rows < 1 || *columns < 1 || *rows > 100000 || *columns > 100000)
            refuse("gives the run " + quoted(run) + " a plate format of " + quoted(format.rows) +
                   " rows and " + quoted(format.columns) + " columns, which is not a plate.");
        return {static_cast<int>(*rows), static_cast<int>(*columns)};
    }
    const std::string& named = format.named;
    // Only the beginning of the text is compared, so a range written after it, as in "96-well
    // plate; A1-H12", has no effect.
    if (named.starts_with("96-well plate"))
        return kPlate96;
    if (named.starts_with("384-well plate"))
        return kPlate384;
    if (named.starts_with("48-well plate"))
        return {6, 8};
    if (named.starts_with("single-well"))
        return {1, 1};
    return {0, 0};  // free format and formats without a plate: the ids must be well keys
}

std::string layout_text(Plate p) {
    return std::to_string(p.rows) + (p.rows == 1 ? " row" : " rows") + " \u00d7 " +
           std::to_string(p.columns) + (p.columns == 1 ? " column" : " columns");
}

// The reactions of one run placed on wells of an 8 x 12 or 16 x 24 plate.
RdmlRun place_reactions(RdmlRun run, const PcrFormat& format, std::vector<RawReaction> raw) {
    Plate layout = declared_layout(format, run.id);
    Plate plate = kPlate96;
    if (layout.rows > 0) {
        // A declared layout is bounded by the larger plate here, which keeps the row letters and
        // the cell count below within range.
        if (!fits(layout, kPlate384))
            refuse("lays the run " + quoted(run.id) + " out on " + layout_text(layout) +
                   ", which cannot be placed on a plate of 8 \u00d7 12 or 16 \u00d7 24 wells.");
        plate = fits(layout, kPlate96) ? kPlate96 : kPlate384;
    } else {
        // Without a plate format the ids name the wells: the smaller plate that holds them all.
        for (const auto& r : raw) {
            // A plain number is refused here too: without a column count, an id such as "13" could
            // be in any row.
            auto at = key_position(r.id);
            if (!at)
                refuse("gives the run " + quoted(run.id) + " no plate format (" +
                       quoted(format.named.empty() ? "none" : format.named) +
                       "), and its reaction id " + quoted(r.id) +
                       " is no well key: its reactions cannot be placed on wells.");
            // The plate only grows: one key beyond H or 12 moves the whole run to 16 × 24. A key
            // outside that plate as well, such as "Q1", is refused by the bounds test in the
            // second loop.
            if (at->first >= kPlate96.rows || at->second >= kPlate96.columns)
                plate = kPlate384;
        }
        // Gives the second loop real bounds for its test. A run with no reactions and no format
        // ends up on the 8 × 12 plate.
        layout = plate;
    }
    run.rows = plate.rows;
    run.columns = plate.columns;
    OrderedMap<bool> seen;
    for (auto& r : raw) {
        std::optional<std::pair<int, int>> at;
        if (all_digits(r.id)) {
            auto n = read_whole_number(r.id);
            long long cells = static_cast<long long>(layout.rows) * layout.columns;
            // Numeric ids count from 1 along the rows. With 12 columns, 13 gives (12 / 12, 12 %
            // 12) = (1, 0), which is B1, and 96 gives (7, 11), which is H12. A number out of range
            // leaves the position empty and is refused below.
            if (n && *n >= 1 && *n <= cells)
                at = std::make_pair(static_cast<int>((*n - 1) / layout.columns),
                                    static_cast<int>((*n - 1) % layout.columns));
        } else {
            // Well keys are accepted beside a declared layout too, so one run may mix both kinds
            // of id.
            at = key_position(r.id);
        }
        // Tested against the layout, not the plate: "G1" is refused in a 6 × 8 run although the 8
        // × 12 plate it is shown on has that well.
        if (!at || at->first >= layout.rows || at->second >= layout.columns)
            refuse("holds a reaction " + quoted(r.id) + " in the run " + quoted(run.id) +
                   " that names no well of its plate of " + layout_text(layout) + ".");
        r.reaction.well = well_key(at->first, at->second);
        // Compares wells, not ids, because "1" and "A1" are different texts for the same well.
        if (!seen.emplace(r.reaction.well, true).second)
            refuse("holds two reactions for the well " + r.reaction.well + " in the run " +
                   quoted(run.id) + ".");
        run.reactions.push_back(std::move(r.reaction));
    }
    return run;
}

// ---- The document ---------------------------------------------------------------------------

// Element paths below the root, as the parser tracks them.
constexpr std::string_view kSample = "rdml/sample";
constexpr std::string_view kTarget = "rdml/target";
constexpr std::string_view kRun = "rdml/experiment/run";
constexpr std::string_view kReact = "rdml/experiment/run/react";
constexpr std::string_view kData = "rdml/experiment/run/react/data";
constexpr std::string_view kAdp = "rdml/experiment/run/react/data/adp";

// Turns the event stream into an RdmlDocument. start() and end() act on the full path of the
// current element; a run is gathered in run_, format_ and reactions_ and enters doc_ when its
// element closes. An object parses once, and the reader and limits it refers to must outlive it.
class Parser {
  public:
    Parser(XmlReader& xml, const RdmlLimits& limits) : xml_(xml), limits_(limits) {}

    RdmlDocument parse() {
        for (auto e = xml_.next(); e != XmlReader::Event::kDone; e = xml_.next()) {
            if (e == XmlReader::Event::kStart) {
                // Keeps the path length from before the name is added, so the end event can cut
                // the path back: entering "rdml/sample" stores 4, the length of "rdml". The size
                // of this stack is also the depth of the current element.
                lengths_.push_back(path_.size());
                if (!path_.empty())
                    path_ += '/';
                path_ += xml_.name();
                // Text is dropped at both start and end tags, so end() sees only what came after
                // the last tag. That is the whole value for an element without children.
                text_.clear();
                start();
            } else if (e == XmlReader::Event::kEnd) {
                // Must run before the path is cut, since end() looks at the path of the element
                // that is closing.
                end();
                path_.resize(lengths_.back());
                lengths_.pop_back();
                text_.clear();
            } else if (e == XmlReader::Event::kText) {
                // Tested before appending, so the buffer does not grow past the limit.
                if (text_.size() + xml_.text().size() > kMostTextBytes)
                    refuse("holds a text of more than " + std::to_string(kMostTextBytes) +
                           " bytes in <" + excerpt(path_) + ">, which no RDML value has.");
                text_ += xml_.text();
            }
        }
        // start_root either throws or stores a version that is not empty, so an empty one here
        // means no element was met at all.
        if (doc_.version.empty())
            refuse("is not RDML: its XML document has no <rdml> root with a version.");
        // The move is written out because a member is not moved implicitly on return; doc_ is
        // spent afterwards.
        return std::move(doc_);
    }

  private:
    std::string attribute(const char* name) const { return trimmed(xml_.attribute(name)); }

    // One count is shared by runs, reactions, samples and targets over the whole document. The
    // limit itself is still allowed; the next one is refused.
    void count_name() {
        if (++names_ > limits_.names)
            refuse("holds more than " + std::to_string(limits_.names) +
                   " runs, reactions, samples and targets: it is not a plate run.");
    }

    // Handles what is known from a start tag. An exact path proves that the parents are open, so
    // reactions_.back() and its last data element exist where they are used. A target is first
    // entered as its own dye, which a dyeId then replaces. Elements that match no branch are
    // ignored, though their children are still visited.
    void start() {
        std::string_view p = path_;
        // The root is recognised by depth rather than name, so that a foreign root is refused
        // instead of skipped.
        if (lengths_.size() == 1)
            start_root();
        else if (p == kSample)
            sample_ = &doc_.samples[attribute("id")], count_name();
        else if (p == kTarget)
            target_ = attribute("id"), doc_.target_dye[target_] = target_, count_name();
        else if (p == "rdml/target/dyeId" && !attribute("id").empty())
            doc_.target_dye[target_] = attribute("id");
        else if (p == "rdml/experiment")
            experiment_ = attribute("id");
        else if (p == kRun)
            start_run();
        else if (p == kReact)
            reactions_.push_back({attribute("id"), {}}), count_name();
        else if (p == "rdml/experiment/run/react/sample")
            reactions_.back().reaction.sample = attribute("id");
        else if (p == kData)
            reactions_.back().reaction.data.emplace_back();
        else if (p == "rdml/experiment/run/react/data/tar")
            reactions_.back().reaction.data.back().target = attribute("id");
        else if (p == kAdp)
            cycle_.reset(), fluor_.reset();
        else if (p == "rdml/experiment/run/react/data/mdp")
            reactions_.back().reaction.data.back().melting = true;
    }

    void start_root() {
        if (xml_.name() != "rdml")
            refuse("is not RDML: its XML root is <" + excerpt(xml_.name()) + ">, not <rdml>.");
        // A root without a default namespace is accepted. A different one is accepted only when
        // the attribute read as "rdml" holds the RDML namespace.
        std::string space(xml_.attribute("xmlns"));
        if (!space.empty() && space != kRdmlNamespace && xml_.attribute("rdml") != kRdmlNamespace)
            refuse("is not RDML: its root is in the namespace " + quoted(space) + ", not " +
                   kRdmlNamespace + ".");
        std::string version = attribute("version");
        static const char* const versions[] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
        // Versions are compared as text, so "1.10" or "1" is refused.
        if (std::find(std::begin(versions), std::end(versions), version) == std::end(versions))
            refuse("is of RDML version " + quoted(version.empty() ? "none" : version) +
                   "; versions 1.0 to 1.4 are read.");
        doc_.version = version;
    }

    // Everything gathered for the previous run is replaced here. Without the reset, a run lacking
    // a pcrFormat would take over the one before it, and run_ would still be in its moved-from
    // state.
    void start_run() {
        count_name();
        run_ = RdmlRun{};
        run_.experiment = experiment_;
        run_.id = attribute("id");
        format_ = PcrFormat{};
        reactions_.clear();
    }

    // Handles values that are complete only at an end tag. Children close before their parent, so
    // the cycle and fluorescence are read before end_point() runs, and the format and reactions
    // are in hand before place_reactions() is called.
    void end() {
        std::string_view p = path_;
        std::string text = trimmed(text_);
        if (p == "rdml/sample/type")
            sample_->type = text;
        else if (p == "rdml/sample/quantity/value" && !have_nmol())
            sample_->quantity = text;
        else if (p == "rdml/sample/quantity/unit" && !have_nmol())
            sample_->unit = text;
        else if (p == "rdml/target/dyeId" && !text.empty())
            doc_.target_dye[target_] = text;  // 1.0 writes the dye as the element's text
        else if (p == "rdml/experiment/run/pcrFormat")
            format_.named = text;
        else if (p == "rdml/experiment/run/pcrFormat/rows")
            format_.rows = text;
        else if (p == "rdml/experiment/run/pcrFormat/columns")
            format_.columns = text;
        else if (p == "rdml/experiment/run/react/data/adp/cyc")
            cycle_ = number(text, "cycle");
        else if (p == "rdml/experiment/run/react/data/adp/fluor")
            fluor_ = number(text, "fluorescence");
        else if (p == kAdp)
            end_point();
        else if (p == kRun)
            doc_.runs.push_back(place_reactions(std::move(run_), format_, std::move(reactions_)));
    }

    // A later quantity does not replace one in nMol: that is the one the analysis can use.
    bool have_nmol() const { return sample_->unit == "nMol" && sample_->quantity.has_value(); }

    // Called only inside an adp element, so there is an open reaction to name in the message.
    // Keeping out NaN and infinity also gives well_readings cycles that it can sort.
    double number(const std::string& text, const char* what) const {
        auto v = read_number(text);
        if (!v || !std::isfinite(*v))
            refuse("holds a " + std::string(what) + " that is not a finite number (" +
                   quoted(text) + ") in reaction " + quoted(reactions_.back().id) + " of run " +
                   quoted(run_.id) + ".");
        return *v;
    }

    void end_point() {
        auto& reaction = reactions_.back();
        // Both values are cleared when an adp opens, so a missing one is noticed here rather than
        // filled from the previous point.
        if (!cycle_ || !fluor_)
            refuse("holds an amplification point without its cycle or fluorescence in reaction " +
                   quoted(reaction.id) + " of run " + quoted(run_.id) + ".");
        // Counts points over the whole document, not per run or reaction, so the limit bounds the
        // readings held in memory.
        if (++points_ > limits_.points)
            refuse("holds more than " + std::to_string(limits_.points) +
                   " amplification points: it is not a plate run.");
        // Points are kept in file order; well_readings sorts them later.
        reaction.reaction.data.back().points.emplace_back(*cycle_, *fluor_);
    }

    XmlReader& xml_;
    const RdmlLimits& limits_;
    RdmlDocument doc_;
    std::string path_;
    std::vector<std::size_t> lengths_;
    std::string text_;
    // Points into doc_.samples and is set anew at each sample element, the only place that adds to
    // that map, so no insertion comes between setting and using it.
    RdmlSample* sample_ = nullptr;
    std::string target_;
    std::string experiment_;
    RdmlRun run_;
    PcrFormat format_;
    std::vector<RawReaction> reactions_;
    // The point being read; empty until its cyc and fluor elements have closed.
    std::optional<double> cycle_, fluor_;
    std::size_t points_ = 0;
    std::size_t names_ = 0;
};

// The XML reader names a damaged part as a workbook's: said here of the RDML file.
[[noreturn]] void refuse_as_rdml(const Failure& failure) {
    const std::string message = failure.what();
    // Must match the beginning of the XML reader's message exactly. Any other failure, including
    // the parser's own refusals, is passed on with its message unchanged.
    const std::string workbook = "The workbook is damaged: the part '";
    auto reason = message.find("' is not well-formed XML", workbook.size());
    if (!message.starts_with(workbook) || reason == std::string::npos)
        throw failure;
    // reason stands at the quote that closes the part name, so adding 1 keeps the text from " is
    // not well-formed XML" onwards and drops the name.
    throw Failure(std::string(kWhat) + " is damaged: its XML document" + message.substr(reason + 1));
}

RdmlDocument parse_xml(XmlReader::Pull pull, const std::string& part, const RdmlLimits& limits) {
    XmlReader xml(std::move(pull), part);
    try {
        return Parser(xml, limits).parse();
    } catch (const Failure& failure) {
        refuse_as_rdml(failure);
    }
}

// Reads only as far as the first start tag and gives an empty name if there is none. The caller
// opens the entry again to read the document from its beginning.
std::string root_name(Archive& archive, const std::string& key, const RdmlLimits& limits) {
    auto entry = archive.open(key, limits.document_bytes);
    XmlReader xml([&](char* b, std::size_t n) { return entry->pull(b, n); }, key);
    for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next())
        if (e == XmlReader::Event::kStart)
            return std::string(xml.name());
    return {};
}

// The RDML document of an archive: rdml_data.xml, else its one XML file, else the one XML file
// whose root is <rdml>.
std::string document_key(Archive& archive, const RdmlLimits& limits) {
    std::vector<std::string> xml_files;
    for (const auto& key : archive.keys()) {
        // This name wins wherever it stands in the archive, because the loop returns before the
        // other XML files are considered.
        if (key == "rdml_data.xml")
            return key;
        if (key.ends_with(".xml"))
            xml_files.push_back(key);
    }
    // A single XML file is taken without a look at its root; if that is not <rdml>, start_root
    // refuses it with the name it found.
    if (xml_files.size() == 1)
        return xml_files.front();
    // Takes the first file with a matching root and does not open the rest.
    for (const auto& key : xml_files)
        if (root_name(archive, key, limits) == "rdml")
            return key;
    refuse("holds no RDML document: no XML file in its zip archive has an <rdml> root.");
}

}  // namespace

// Accepts both a zip archive and bare XML. Either way the XML is held to document_bytes and goes
// through parse_xml.
RdmlDocument read_rdml_bytes(std::string bytes, const RdmlLimits& limits) {
    if (!looks_like_zip(bytes)) {
        if (bytes.size() > limits.document_bytes)
            refuse("is too large to be read as a plate run.");
        // Shared by the successive pulls through the reference capture. With 10 bytes left and
        // room for 4, they hand out 4, 4 and 2, then 0 at the end of the data.
        std::size_t at = 0;
        auto pull = [&](char* buffer, std::size_t size) {
            std::size_t n = std::min(size, bytes.size() - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return n;
        };
        return parse_xml(pull, "RDML document", limits);
    }
    Archive archive(std::move(bytes), kWhat);
    std::string key = document_key(archive, limits);
    auto entry = archive.open(key, limits.document_bytes);
    return parse_xml([&](char* b, std::size_t n) { return entry->pull(b, n); }, key, limits);
}

// Two limits apply in turn: file_bytes to the file as it is stored, document_bytes to the XML
// taken from it.
RdmlDocument read_rdml(const std::string& path, const RdmlLimits& limits) {
    return read_rdml_bytes(read_whole_file(path, limits.file_bytes), limits);
}

// ---- Choosing what to read -------------------------------------------------------------------

std::vector<RdmlChoice> rdml_choices(const RdmlDocument& document) {
    std::vector<RdmlChoice> choices;
    for (std::size_t r = 0; r < document.runs.size(); ++r) {
        const RdmlRun& run = document.runs[r];
        std::vector<RdmlChoice> of_run;
        for (const auto& reaction : run.reactions)
            for (const auto& curve : reaction.data) {
                // A data element with only a melting curve has no points and offers nothing to
                // choose.
                if (curve.points.empty())
                    continue;
                auto dye = document.target_dye.find(curve.target);
                // A target that the document does not declare stands as its own dye. chosen_curve
                // resolves dyes in the same way, and the two must agree or a choice would find no
                // readings.
                std::string id = dye == document.target_dye.end() ? curve.target : dye->second;
                // Searches only the current run's choices, so the same dye in two runs gives two
                // choices.
                auto it = std::find_if(of_run.begin(), of_run.end(),
                                       [&](const RdmlChoice& c) { return c.dye == id; });
                if (it == of_run.end())
                    it = of_run.insert(of_run.end(), RdmlChoice{r, run.id, id, {}});
                if (std::find(it->targets.begin(), it->targets.end(), curve.target) ==
                    it->targets.end())
                    it->targets.push_back(curve.target);
            }
        choices.insert(choices.end(), of_run.begin(), of_run.end());
    }
    return choices;
}

std::string choice_text(const RdmlChoice& choice) {
    std::string targets;
    for (const auto& t : choice.targets)
        targets += (targets.empty() ? "" : ", ") + excerpt(t);
    return "run " + quoted(choice.run_id) + ", dye " + quoted(choice.dye) +
           (choice.targets.size() == 1 ? " (target " : " (targets ") + targets + ")";
}

namespace {

std::string choices_text(const std::vector<RdmlChoice>& choices) {
    std::string text;
    for (const auto& c : choices)
        text += (text.empty() ? "" : "; ") + choice_text(c);
    return text;
}

// Used only to word the refusal when there are no amplification points.
bool holds_melting(const RdmlDocument& document) {
    for (const auto& run : document.runs)
        for (const auto& reaction : run.reactions)
            for (const auto& curve : reaction.data)
                if (curve.melting)
                    return true;
    return false;
}

}  // namespace

// An empty run or dye sets no condition; a given one must match exactly. The result is the single
// choice left, otherwise an exception lists what there is to choose from.
RdmlChoice choose_rdml(const RdmlDocument& document, const std::optional<std::string>& run,
                       const std::optional<std::string>& dye) {
    const auto all = rdml_choices(document);
    if (all.empty())
        refuse(holds_melting(document) ? "holds no amplification data (only melting curves)."
                                       : "holds no amplification data.");
    std::vector<RdmlChoice> left;
    for (const auto& c : all)
        if ((!run || c.run_id == *run) && (!dye || c.dye == *dye))
            left.push_back(c);
    // Since there are choices in the document, at least one condition was given if none is left,
    // so the text built here is never empty.
    if (left.empty()) {
        std::string asked = run ? "run " + quoted(*run) : "";
        if (dye)
            asked += (asked.empty() ? "dye " : " with dye ") + quoted(*dye);
        refuse("holds no amplification data of " + asked + "; it holds " + choices_text(all) +
               ".");
    }
    // Thrown as its own type, so a caller can tell an open question from a refusal. Giving a run
    // id may not settle it: two experiments can hold runs with the same id.
    if (left.size() > 1)
        throw RdmlChoiceNeeded(std::string(kWhat) +
                               " holds amplification data of several runs or dyes: " +
                               choices_text(left) + ". Choose one of them.");
    return left.front();
}

// ---- The chosen readings --------------------------------------------------------------------

namespace {

// The one data element of the chosen dye in a reaction; none when it has no points of it.
const RdmlCurve* chosen_curve(const RdmlDocument& document, const RdmlChoice& choice,
                              const RdmlReaction& reaction) {
    const RdmlCurve* found = nullptr;
    for (const auto& curve : reaction.data) {
        auto dye = document.target_dye.find(curve.target);
        std::string id = dye == document.target_dye.end() ? curve.target : dye->second;
        if (curve.points.empty() || id != choice.dye)
            continue;
        // Happens when one reaction has two targets with the same dye, which the dye alone cannot
        // tell apart.
        if (found)
            refuse("holds two sets of readings of the dye " + quoted(choice.dye) +
                   " for the well " + reaction.well + " (targets " + quoted(found->target) +
                   " and " + quoted(curve.target) + "): which one to read is not clear.");
        // The pointer leads into the document, which must outlive its use.
        found = &curve;
    }
    return found;
}

struct WellReadings {
    long long first = 0;  // the first cycle
    std::vector<double> readings;
};

// The readings in cycle order; refused when the cycles are not whole numbers one after another.
WellReadings well_readings(const RdmlCurve& curve, const std::string& well) {
    // Sorts a copy, as the document is const and its points may be in any order.
    auto points = curve.points;
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    WellReadings out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double c = points[i].first;
        // The size test comes before the cast below, which would be undefined for a value too
        // large for long long.
        if (c != std::floor(c) || std::abs(c) > 1e9)
            refuse("gives the well " + well + " a cycle " + shortest_text(c) +
                   " that is not a whole number.");
        // At index i the sorted cycles so far run without a gap from first to first + i - 1. For
        // 1, 2, 2 the third equals 1 + 2 - 1 and is a duplicate; for 1, 2, 4 it should be 3, so
        // cycle 3 is reported missing.
        auto cycle = static_cast<long long>(c);
        if (i == 0)
            out.first = cycle;
        else if (cycle == out.first + static_cast<long long>(i) - 1)
            refuse("holds two readings of the well " + well + " for cycle " +
                   std::to_string(cycle) + ".");
        else if (cycle != out.first + static_cast<long long>(i))
            refuse("has no reading of the well " + well + " for cycle " +
                   std::to_string(out.first + static_cast<long long>(i)) +
                   ": a well's readings must not leave out a cycle.");
        out.readings.push_back(points[i].second);
    }
    return out;
}

}  // namespace

// Builds the run's cycle axis from the earliest first cycle to the latest last cycle of its wells.
// The choice must come from the same document, since its run is an index; at() throws if that is
// out of range.
RdmlPlate rdml_plate(const RdmlDocument& document, const RdmlChoice& choice) {
    const RdmlRun& run = document.runs.at(choice.run);
    OrderedMap<WellReadings> wells;
    for (const auto& reaction : run.reactions)
        if (const RdmlCurve* curve = chosen_curve(document, choice, reaction))
            wells[reaction.well] = well_readings(*curve, reaction.well);
    long long first = 0, last = 0;
    for (auto it = wells.begin(); it != wells.end(); ++it) {
        long long end = it->second.first + static_cast<long long>(it->second.readings.size()) - 1;
        // The first well sets both bounds; starting from 0 would pull the earliest cycle down to 0
        // in a run that begins at 1.
        first = it == wells.begin() ? it->second.first : std::min(first, it->second.first);
        last = it == wells.begin() ? end : std::max(last, end);
    }
    RdmlPlate plate{run.rows, run.columns, {}, {}};
    // Without the test for no wells, first = last = 0 would give an axis with the single cycle 0.
    for (long long c = first; !wells.empty() && c <= last; ++c)
        plate.cycles.push_back(static_cast<double>(c));
    for (const auto& [well, r] : wells) {
        long long end = r.first + static_cast<long long>(r.readings.size()) - 1;
        // Wells may start late but must end together. In a run of cycles 1 to 40, a well with
        // cycles 3 to 40 is kept with 38 readings, and its last one belongs to cycle 40.
        if (end != last)
            refuse("has readings of the well " + well + " up to cycle " + std::to_string(end) +
                   " only, while the run goes on to cycle " + std::to_string(last) +
                   ": they cannot be placed on the run's cycles.");
        plate.wells[well] = r.readings;
    }
    return plate;
}

// Collects the amounts of the wells whose sample is of type "std", has a quantity and has readings
// of the chosen dye. Other units are listed once each and not converted.
RdmlStandards rdml_standards(const RdmlDocument& document, const RdmlChoice& choice) {
    RdmlStandards out;
    for (const auto& reaction : document.runs.at(choice.run).reactions) {
        auto sample = document.samples.find(reaction.sample);
        if (sample == document.samples.end() || sample->second.type != "std" ||
            !sample->second.quantity || !chosen_curve(document, choice, reaction))
            continue;
        const RdmlSample& s = sample->second;
        // 1 nmol is 1000 pmol, so the decimal exponent goes up by 3: "2.5e-3" becomes "2.5e0", or
        // 2.5 pmol.
        auto pmol = s.unit == "nMol" ? scaled_decimal(*s.quantity, 3) : std::nullopt;
        if (pmol && std::isfinite(*pmol))
            out.pmol[reaction.well] = Number(*pmol);
        else if (s.unit != "nMol" &&
                 std::find(out.ignored_units.begin(), out.ignored_units.end(), s.unit) ==
                     out.ignored_units.end())
            out.ignored_units.push_back(s.unit);
    }
    return out;
}

// ---- Decimal scaling -------------------------------------------------------------------------

namespace {

// A number's text split at its exponent: "2.5e-3" -> ("2.5", -3).
std::optional<std::pair<std::string, long long>> mantissa_and_exponent(std::string_view text) {
    std::string t = trimmed(text);
    // Checking the whole text first lets the split below simply look for the first "e" or "E".
    if (!read_number(t))
        return std::nullopt;
    auto e = t.find_first_of("eE");
    if (e == std::string::npos)
        return std::make_pair(t, 0LL);
    auto exponent = read_whole_number(t.substr(e + 1));
    // The bound leaves ample room for the caller to add its power without overflow.
    if (!exponent || std::abs(*exponent) > 100000)
        return std::nullopt;
    return std::make_pair(t.substr(0, e), *exponent);
}

}  // namespace

// Multiplies by a power of ten in the text, so the value is rounded once, when it is read, and not
// again by a multiplication.
std::optional<double> scaled_decimal(std::string_view text, int power) {
    auto parts = mantissa_and_exponent(text);
    if (!parts)
        return std::nullopt;
    return read_number(parts->first + "e" + std::to_string(parts->second + power));
}

// The inverse direction, from value to text: 2.5 with power 3 gives "2.5E3". The text of v must
// read back as a number, because the split is used without a test.
std::string scaled_text(double v, int power) {
    auto parts = mantissa_and_exponent(shortest_text(v));
    return parts->first + "E" + std::to_string(parts->second + power);
}

}  // namespace tavrell
