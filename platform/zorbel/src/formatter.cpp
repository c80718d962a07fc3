/*
 * Turns a command's result, a tree of MetaObj strings, integers, booleans, records and lists, into
 * text for one of six formatters, always appending to the caller's string. Render is the entry
 * point: it folds the user's "fields" into a copy of the display parameters and hands the root to
 * one writer. The simple, table and csv writers get their display rules through a Layout, which
 * caches the rules of the record kind it looked up last. The json, xml and keyvalue writers take
 * only the chosen field list and show every nested record in full. Each writer escapes host text
 * its own way, and CheckFormatParameter and CheckFields validate user input separately from
 * rendering.
 */
#include "zorbel/formatter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "utf8.h"

namespace Zorbel::Format {

using MetaObj::MetaBool;
using MetaObj::MetaInt;
using MetaObj::MetaList;
using MetaObj::MetaObject;
using MetaObj::MetaString;
using MetaObj::MetaStruct;

// Replaces the value of the first entry with this key in place, so the number of entries does not
// grow; a new key is appended at the end.
void OutputParameters::Set(const std::string& key, const std::string& value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

std::optional<std::string> OutputParameters::Get(const std::string& key) const {
    // Scans from the end, so when the constructor was given the same key twice the later entry is
    // the one returned.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    return std::nullopt;
}

const std::vector<std::string>& FormatterNames() {
    // A function-local static, built on the first call and shared by every caller through the
    // returned reference.
    static const std::vector<std::string> names{"simple", "table", "json", "xml", "csv", "keyvalue"};
    return names;
}

bool IsFormatter(const std::string& name) {
    const auto& names = FormatterNames();
    // An exact, case-sensitive match: "JSON" is not a formatter here, and Render would show it as
    // "simple".
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Greedy filling: "ab cd ef" at width 5 gives "ab cd" (2+1+2 = 5 fits) and "ef" (5+1+2 = 8 does
// not). Runs of blanks collapse to one, and line breaks in the text always end a line.
std::vector<std::string> WrapText(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    // A width of 0 would break before every word; treating it as 1 gives the same one-word lines
    // without special cases below.
    if (width == 0) width = 1;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line break ends the current line even when it is empty, so "\n\n" gives two empty
        // lines.
        if (text[pos] == '\n') {
            lines.push_back(line);
            line.clear();
            ++pos;
            continue;
        }
        // Blanks are only separators: leading, trailing and repeated ones are dropped, and one
        // blank is put back between words.
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        // The word runs to the next blank or line break; a word longer than width is never split.
        std::size_t end = text.find_first_of(" \n", pos);
        if (end == std::string::npos) end = text.size();
        std::string_view word(text.data() + pos, end - pos);
        // Only a non-empty line is closed here, so an over-long word starts a fresh line and
        // stands alone on it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line.append(word);
        pos = end;
    }
    // The text left over becomes the last line; empty text still yields one empty line, while text
    // ending in a line break adds no trailing empty one.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

namespace {

// The decimal text of an integer, signed or unsigned, appended to out.
void AppendInteger(std::string& out, const MetaObject* value) {
    // The caller must have checked that value is a META_INT; the cast is not checked here.
    const auto* integer = static_cast<const MetaInt*>(value);
    // 24 bytes hold the longest 64-bit value, 20 digits unsigned or a sign and 19 digits signed,
    // so to_chars cannot run out of room.
    char digits[24];
    const auto end = integer->IsUnsigned()
                         ? std::to_chars(digits, digits + sizeof(digits), integer->GetUnsigned())
                         : std::to_chars(digits, digits + sizeof(digits), integer->Get());
    out.append(digits, end.ptr);
}

std::string IntegerText(const MetaObject* value) {
    std::string text;
    AppendInteger(text, value);
    return text;
}

// ---------------------------------------------------------------- JSON

void AppendJson(std::string& out, const MetaObject* value) {
    // A missing value, such as an empty field, is written as JSON null.
    if (!value) {
        out += "null";
        return;
    }
    switch (value->GetType()) {
        case MetaObj::META_STRING:
            AppendJsonString(out, static_cast<const MetaString*>(value)->Get());
            break;
        case MetaObj::META_INT:
            AppendInteger(out, value);
            break;
        case MetaObj::META_BOOL:
            out += static_cast<const MetaBool*>(value)->Get() ? "true" : "false";
            break;
        case MetaObj::META_STRUCT: {
            out += '{';
            bool first = true;
            // Fields keep the record's own order; nested values recurse, so a record inside a list
            // inside a record is written in full.
            for (const auto& [name, field] : static_cast<const MetaStruct*>(value)->GetFields()) {
                if (!first) out += ',';
                first = false;
                AppendJsonString(out, name);
                out += ':';
                AppendJson(out, field.get());
            }
            out += '}';
            break;
        }
        case MetaObj::META_LIST: {
            out += '[';
            bool first = true;
            for (const auto& item : static_cast<const MetaList*>(value)->GetItems()) {
                if (!first) out += ',';
                first = false;
                AppendJson(out, item.get());
            }
            out += ']';
            break;
        }
    }
}

// Declared here because Layout::AppendCell needs it and it is defined further down, with the table
// writer.
std::size_t DisplayWidth(std::string_view text);

// Text of printable ASCII only, which a terminal shows as it is.
bool PlainAscii(std::string_view text) {
    for (unsigned char c : text) {
        // Accepts only bytes 0x20 to 0x7E: any control byte, DEL or non-ASCII byte means the text
        // must be escaped or measured by code points.
        if (c < 0x20 || c >= 0x7f) return false;
    }
    return true;
}

// ---------------------------------------------------------------- shared by simple and table

// Display rules of one rendering: which fields of a record, its heading, the units.
class Layout {
public:
    // raw: text is kept as it is (the formatter escapes it its own way) rather than made safe
    // for a terminal.
    Layout(const OutputParameters& parameters, bool table, bool raw = false)
        : parameters_(parameters), table_(table), raw_(raw) {}

    // The fields of record to show, in order. A named field the record lacks is skipped.
    std::vector<const MetaStruct::Field*> ShownFields(const MetaStruct& record) const {
        // When no list applies every field is shown; a list is a comma-separated list of names
        // matched against the record's field names.
        const Rules& rules = RulesFor(record.GetName());
        const std::optional<std::string>& list = rules.list;
        const bool generic = rules.generic;
        std::vector<const MetaStruct::Field*> shown;
        const auto& fields = record.GetFields();
        if (!list) {
            for (const auto& field : fields)
                shown.push_back(&field);
            return shown;
        }
        // The loop runs while start <= size, so an empty list or a trailing comma yields one empty
        // name, which matches no field unless a field is named "".
        std::size_t start = 0;
        while (start <= list->size()) {
            std::size_t comma = list->find(',', start);
            if (comma == std::string::npos) comma = list->size();
            std::string wanted = list->substr(start, comma - start);
            for (const auto& field : fields) {
                // A name given twice is shown once, at its first place: "size,name,size" shows
                // size then name.
                if (field.first == wanted && std::find(shown.begin(), shown.end(), &field) == shown.end()) {
                    shown.push_back(&field);
                    break;
                }
            }
            start = comma + 1;
        }
        // The unqualified "table-columns" falls back to every field when it names none of this
        // record's fields, so nested records still show something; a list for this record by name
        // that matches nothing shows no fields.
        if (generic && shown.empty()) {
            for (const auto& field : fields)
                shown.push_back(&field);
        }
        return shown;
    }

    // The heading of a record in a list, or nothing.
    std::optional<std::string> Heading(const MetaStruct& record) const {
        const auto header = RulesFor(record.GetName()).header;  // a copy: Scalar below may look up others
        // "<NONE>" turns a heading off even where the command's defaults gave one.
        if (!header || *header == "<NONE>") return std::nullopt;
        std::string text;
        std::size_t pos = 0;
        // Each %FIELD% is replaced by that field's value: "Disk %name% (%size%)" on a record with
        // name sda and size 100 gives "Disk sda (100)".
        while (pos < header->size()) {
            std::size_t open = header->find('%', pos);
            if (open == std::string::npos) {
                text.append(*header, pos, std::string::npos);
                break;
            }
            std::size_t close = header->find('%', open + 1);
            // A lone '%' with no closing one is copied as it is, together with the rest of the
            // header.
            if (close == std::string::npos) {
                text.append(*header, pos, std::string::npos);
                break;
            }
            text.append(*header, pos, open - pos);
            // The text between the two '%' signs is the field name; "%%" looks up a field named
            // "".
            auto value = record.GetField(header->substr(open + 1, close - open - 1));
            if (!value) return std::nullopt;  // names a field the record lacks: no heading
            // The empty field name makes Scalar skip units, so a heading shows bare values.
            text += Scalar(value.get(), record.GetName(), "");
            pos = close + 1;
        }
        return text;
    }

    // The text of a value inside a record: scalars, lists of strings joined by ", ", records
    // inline. With a field name, its unit is appended.
    std::string Scalar(const MetaObject* value, const std::string& record, const std::string& field) const {
        // Without a field name only the value's text is wanted; with one, the record's unit for
        // that field is appended.
        return field.empty() ? Plain(value) : Cell(value, Unit(record, field));
    }
    // The unit of a record's field, if the output parameters give one.
    std::optional<std::string> Unit(const std::string& record, const std::string& field) const {
        // Units already looked up for this record kind, found or not, come from the cache, so a
        // long list asks the parameters once per field.
        const Rules& rules = RulesFor(record);
        for (const auto& [name, unit] : rules.units) {
            if (name == field) return unit;
        }
        // Keyed by record name and field name, as in "units:disk.size"; an absent unit is cached
        // too, as nullopt.
        auto unit = parameters_.Get("units:" + record + "." + field);
        rules_.units.emplace_back(field, unit);  // rules_ is what RulesFor gave
        return unit;
    }
    // The text of a value with its unit (looked up once per column by the caller).
    std::string Cell(const MetaObject* value, const std::optional<std::string>& unit) const {
        // A unit is joined with one blank: 100 with unit "GB" gives "100 GB", and a value with no
        // text still gets " GB".
        std::string text = Plain(value);
        if (unit) {
            text += ' ';
            text += *unit;
        }
        return text;
    }
    // The same, appended to out; returns its display width. Strings and numbers, most of a
    // long table, are written straight in.
    std::size_t AppendCell(std::string& out, const MetaObject* value,
                           const std::optional<std::string>& unit) const {
        // The returned width is used for column alignment, so it must count what the terminal
        // shows rather than the bytes of escapes.
        const std::size_t start = out.size();
        bool plain = false;
        // Strings of printable ASCII are copied straight in; others go through Display unless the
        // layout is raw.
        if (value->GetType() == MetaObj::META_STRING) {
            const std::string& text = static_cast<const MetaString*>(value)->Get();
            plain = PlainAscii(text);
            if (plain || raw_) {
                out += text;
            } else {
                out += Display(text);
            }
        } else if (value->GetType() == MetaObj::META_INT) {
            // Integer digits are plain ASCII, so their byte count is their width.
            AppendInteger(out, value);
            plain = true;
        } else {
            // Booleans, lists and records take the general path and are measured by code points
            // below.
            out += Plain(value);
        }
        if (unit) {
            out += ' ';
            out += *unit;
            // A non-ASCII unit makes the whole cell count by code points.
            plain = plain && PlainAscii(*unit);
        }
        const std::string_view cell = std::string_view(out).substr(start);
        // Only the text appended by this call is measured, not what out held before it.
        return plain ? cell.size() : DisplayWidth(cell);
    }

    std::string Plain(const MetaObject* value) const {
        // A missing value shows as empty text.
        if (!value) return {};
        switch (value->GetType()) {
            case MetaObj::META_STRING:
                return raw_ ? static_cast<const MetaString*>(value)->Get()
                            : Display(static_cast<const MetaString*>(value)->Get());
            case MetaObj::META_INT:
                return IntegerText(value);
            case MetaObj::META_BOOL:
                return static_cast<const MetaBool*>(value)->Get() ? "true" : "false";
            case MetaObj::META_LIST: {
                const auto* list = static_cast<const MetaList*>(value);
                std::string text;
                // Records joined inline are separated by "; " because their own fields use ", ".
                const char* separator = list->GetElementType() == MetaObj::META_STRUCT ? "; " : ", ";
                bool first = true;
                for (const auto& item : list->GetItems()) {
                    if (!first) text += separator;
                    first = false;
                    text += Plain(item.get());
                }
                return text;
            }
            case MetaObj::META_STRUCT: {
                const auto* record = static_cast<const MetaStruct*>(value);
                std::string text;
                bool first = true;
                // A nested record shows inline with its shown fields: name sda and size 100 in GB
                // gives "name: sda, size: 100 GB". ShownFields here may replace the Rules cache
                // with the nested record's.
                for (const auto* field : ShownFields(*record)) {
                    if (!first) text += ", ";
                    first = false;
                    // Raw output takes no units, since Plain never adds them; otherwise Scalar
                    // appends the nested field's unit.
                    text += field->first + ": " +
                            (raw_ ? Plain(field->second.get())
                                  : Scalar(field->second.get(), record->GetName(), field->first));
                }
                return text;
            }
        }
        return {};
    }

    // Text from the host as it is shown on a terminal.
    static std::string Display(const std::string& text) { return TerminalSafe(text); }

    // Gives the writers the same parameters the layout reads, such as "show-header" and
    // "wrap-last".
    const OutputParameters& parameters() const { return parameters_; }

private:
    // What the output parameters say about one kind of record, looked up once for the records
    // of a list (they share their name) rather than for each.
    struct Rules {
        std::string record;
        // Tells a filled cache from a fresh one, since a record name may be empty.
        bool known = false;
        std::optional<std::string> list;  // the fields to show
        bool generic = false;             // the list came from the unqualified "table-columns"
        std::optional<std::string> header;
        std::vector<std::pair<std::string, std::optional<std::string>>> units;  // by field, as asked
    };
    // A one-entry cache: the same record name returns the stored rules; any other name rebuilds
    // rules_ and drops the cached units, which is why callers must not keep a reference across
    // lookups of other records.
    const Rules& RulesFor(const std::string& name) const {
        if (rules_.known && rules_.record == name) return rules_;
        rules_ = Rules{};
        rules_.record = name;
        rules_.known = true;
        // "table-columns" names no record: it serves the records whose fields it names, and
        // leaves others (records nested in them) to show every field.
        auto& list = rules_.list;
        // Tables prefer "table-columns:NAME", then the unqualified "table-columns", then
        // "fields:NAME".
        if (table_) {
            list = parameters_.Get("table-columns:" + name);
            // generic is true only when the unqualified key supplied the list.
            if (!list) rules_.generic = static_cast<bool>(list = parameters_.Get("table-columns"));
            if (!list) list = parameters_.Get("fields:" + name);
        } else {
            // The simple and other non-table writers prefer "fields:NAME", then
            // "table-columns:NAME", then the unqualified "table-columns".
            list = parameters_.Get("fields:" + name);
            if (!list) list = parameters_.Get("table-columns:" + name);
            if (!list) rules_.generic = static_cast<bool>(list = parameters_.Get("table-columns"));
        }
        // The header is looked up for both modes; only the simple writer shows it.
        rules_.header = parameters_.Get("header:" + name);
        return rules_;
    }

    // A reference: the parameters must outlive the layout, as Render's local copy does for the
    // writers it makes.
    const OutputParameters& parameters_;
    bool table_;
    bool raw_;
    // Mutable so the const lookups can fill the cache.
    mutable Rules rules_;
};

// "show-header" (checked and made "true" or "false" when the user gave it).
bool ShowHeader(const OutputParameters& parameters) {
    // Any value but exactly "false" shows the header, and so does no value at all.
    return parameters.Get("show-header").value_or("true") != "false";
}

bool IsRecordList(const MetaObject* value) {
    // Decided by the list's declared element type, not by its items, so an empty record list still
    // counts.
    return value && value->GetType() == MetaObj::META_LIST &&
           static_cast<const MetaList*>(value)->GetElementType() == MetaObj::META_STRUCT;
}

// ---------------------------------------------------------------- simple

class SimpleWriter {
public:
    // A non-table layout, so "fields:NAME" takes precedence over table columns.
    SimpleWriter(const OutputParameters& parameters, std::string& out)
        : layout_(parameters, false), out_(out) {}

    void Root(const MetaObject& root) {
        switch (root.GetType()) {
            case MetaObj::META_BOOL:
                // True prints nothing and false prints a line; a script can test the output for
                // emptiness.
                if (!static_cast<const MetaBool&>(root).Get()) out_ += "false\n";
                return;
            case MetaObj::META_STRING:
            case MetaObj::META_INT:
                out_ += layout_.Plain(&root);
                out_ += '\n';
                return;
            case MetaObj::META_STRUCT:
                // A record at the root shows its fields from the left margin.
                Record(static_cast<const MetaStruct&>(root), 0);
                return;
            case MetaObj::META_LIST: {
                const auto& list = static_cast<const MetaList&>(root);
                if (list.GetElementType() == MetaObj::META_STRUCT) {
                    Records(list, 0);
                } else {
                    // Lists of scalars or of lists give one line per item, each through Plain.
                    for (const auto& item : list.GetItems()) {
                        out_ += layout_.Plain(item.get());
                        out_ += '\n';
                    }
                }
                return;
            }
        }
    }

private:
    void Indent(std::size_t indent) { out_.append(indent, ' '); }

    void Record(const MetaStruct& record, std::size_t indent) {
        // Each field is "name: value" on one line, or "name:" followed by its nested record or
        // records indented three more spaces.
        for (const auto* field : layout_.ShownFields(record)) {
            const MetaObject* value = field->second.get();
            Indent(indent);
            out_ += field->first;
            out_ += ':';
            // A record list is tested after a single record; any other list, including a list of
            // strings, stays on the field's line joined by Plain.
            if (value && value->GetType() == MetaObj::META_STRUCT) {
                out_ += '\n';
                Record(static_cast<const MetaStruct&>(*value), indent + 3);
            } else if (IsRecordList(value)) {
                out_ += '\n';
                Records(static_cast<const MetaList&>(*value), indent + 3);
            } else {
                out_ += ' ';
                // Units apply only here, to scalars that are a record's fields.
                out_ += layout_.Scalar(value, record.GetName(), field->first);
                out_ += '\n';
            }
        }
    }

    void Records(const MetaList& list, std::size_t indent) {
        bool first = true;
        for (const auto& item : list.GetItems()) {
            // Items that are missing or not records are skipped in a record list.
            if (!item || item->GetType() != MetaObj::META_STRUCT) continue;
            const auto& record = static_cast<const MetaStruct&>(*item);
            // A blank line separates records, none before the first.
            if (!first) out_ += '\n';
            first = false;
            // With a heading, the record's fields are indented under it by three spaces; without
            // one they stay at the list's indent.
            if (auto heading = layout_.Heading(record)) {
                Indent(indent);
                out_ += *heading;
                out_ += '\n';
                Record(record, indent + 3);
            } else {
                Record(record, indent);
            }
        }
    }

    Layout layout_;
    std::string& out_;
};

// ---------------------------------------------------------------- table

std::size_t DisplayWidth(std::string_view text) {
    // Counts code points, not bytes, so that UTF-8 text lines up.
    std::size_t width = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx): "é", bytes C3 A9, counts 1.
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++width;
    }
    return width;
}

int TerminalColumns(const OutputParameters& parameters) {
    // An explicit width in the parameters wins over the environment.
    if (parameters.columns > 0) return parameters.columns;
    if (const char* env = std::getenv("COLUMNS")) {
        char* end = nullptr;
        long value = std::strtol(env, &end, 10);
        // COLUMNS counts only when the whole string parses as a base-10 number from 1 to 99999;
        // "120x" or "0" falls back to 80.
        if (end != env && *end == '\0' && value > 0 && value < 100000) return static_cast<int>(value);
    }
    return 80;
}

class TableWriter {
public:
    TableWriter(const OutputParameters& parameters, std::string& out)
        : layout_(parameters, true), out_(out) {}

    void Root(const MetaObject& root) {
        // A single record becomes a table of one row.
        if (root.GetType() == MetaObj::META_STRUCT) {
            std::vector<const MetaStruct*> records{static_cast<const MetaStruct*>(&root)};
            Table(records);
            return;
        }
        if (IsRecordList(&root)) {
            std::vector<const MetaStruct*> records;
            for (const auto& item : static_cast<const MetaList&>(root).GetItems()) {
                // Items that are missing or not records are left out of the rows.
                if (item && item->GetType() == MetaObj::META_STRUCT) {
                    records.push_back(static_cast<const MetaStruct*>(item.get()));
                }
            }
            Table(records);
            return;
        }
        // Anything else, scalars or lists of scalars, is shown as the simple formatter would, with
        // the same parameters but the non-table field precedence.
        SimpleWriter(layout_.parameters(), out_).Root(root);
    }

private:
    void Table(const std::vector<const MetaStruct*>& records) {
        // An empty list prints nothing, not even a header.
        if (records.empty()) return;
        // The columns are those of the first record; a later record's cell is looked up by name
        // (first where the first record has it: records of a list have the same fields).
        std::vector<std::string> columns;
        std::vector<std::size_t> places;
        const auto& firstFields = records.front()->GetFields();
        for (const auto* field : layout_.ShownFields(*records.front())) {
            columns.push_back(field->first);
            // The field's index in the first record, taken from the pointer ShownFields returned
            // into its field vector.
            places.push_back(static_cast<std::size_t>(field - firstFields.data()));
        }
        // When no field is shown the table prints nothing.
        if (columns.empty()) return;
        const std::string& recordName = records.front()->GetName();
        // Units are looked up once per column under the first record's name and used for every
        // row.
        std::vector<std::optional<std::string>> units;
        for (const auto& column : columns)
            units.push_back(layout_.Unit(recordName, column));

        const std::size_t count = columns.size();
        // The cells row by row: their text one after another in one string (a cell ends where
        // the next begins), their display widths.
        std::string cellText;
        std::vector<std::size_t> cellEnds;
        std::vector<std::size_t> cellWidths;
        // One cell per column per record, so the exact count is known before filling.
        cellEnds.reserve(records.size() * count);
        cellWidths.reserve(records.size() * count);
        const bool header = ShowHeader(layout_.parameters());
        // With a header, each column starts at least as wide as its name.
        std::vector<std::size_t> widths(count);
        for (std::size_t i = 0; i < count; ++i)
            widths[i] = header ? DisplayWidth(columns[i]) : 0;
        for (const auto* record : records) {
            const auto& fields = record->GetFields();
            for (std::size_t i = 0; i < count; ++i) {
                const MetaObject* value = nullptr;
                // Fast path: the same index with the same name; otherwise the row is searched by
                // name, and a field it lacks leaves the cell empty.
                if (places[i] < fields.size() && fields[places[i]].first == columns[i]) {
                    value = fields[places[i]].second.get();
                } else {
                    for (const auto& field : fields) {
                        if (field.first == columns[i]) {
                            value = field.second.get();
                            break;
                        }
                    }
                }
                // An empty cell adds no text and has width 0; its end equals the previous cell's
                // end.
                cellWidths.push_back(value ? layout_.AppendCell(cellText, value, units[i]) : 0);
                cellEnds.push_back(cellText.size());
                widths[i] = std::max(widths[i], cellWidths.back());
            }
        }

        // "wrap-last" is checked and rewritten as "true" or "false" by CheckFormatParameter; any
        // other value means no wrapping.
        bool wrapLast = layout_.parameters().Get("wrap-last").value_or("") == "true";
        std::size_t lastStart = 0;
        // Each column before the last takes its width plus two blanks, so the last column starts
        // at lastStart.
        for (std::size_t i = 0; i + 1 < columns.size(); ++i)
            lastStart += widths[i] + 2;
        std::size_t lastWidth = widths.back();
        // The last column gets the room left on the terminal, at least 10: widths 4 and 6 give
        // lastStart 14, and 40 columns leave 26; with 20 columns the room of 6 is raised to 10.
        if (wrapLast) {
            std::size_t total = static_cast<std::size_t>(TerminalColumns(layout_.parameters()));
            std::size_t room = total > lastStart ? total - lastStart : 0;
            room = std::max<std::size_t>(room, 10);
            lastWidth = std::min(lastWidth, room);
            // Never narrower than its header, so the dash line still covers the header name.
            if (header) lastWidth = std::max(lastWidth, DisplayWidth(columns.back()));
        }

        std::vector<std::string> dashes;
        std::vector<std::size_t> dashWidths;
        for (std::size_t i = 0; i < count; ++i) {
            // The last column's dashes are as wide as the possibly narrowed last width.
            dashes.emplace_back(i + 1 == count ? lastWidth : widths[i], '-');
            dashWidths.push_back(dashes.back().size());
        }
        // The header and dash rows are never wrapped.
        if (header) {
            std::vector<std::size_t> headWidths;
            for (const auto& column : columns)
                headWidths.push_back(DisplayWidth(column));
            const std::vector<std::string_view> heads(columns.begin(), columns.end());
            const std::vector<std::string_view> rules(dashes.begin(), dashes.end());
            Row(heads.data(), headWidths.data(), count, widths, lastStart, lastWidth, false);
            Row(rules.data(), dashWidths.data(), count, widths, lastStart, lastWidth, false);
        }
        // Room for every line at its widest (wrapped lines may still need more).
        out_.reserve(out_.size() + (records.size() + 2) * (lastStart + lastWidth + 1));
        std::vector<std::string_view> row(count);
        for (std::size_t at = 0; at < cellEnds.size(); at += count) {
            for (std::size_t i = 0; i < count; ++i) {
                // Cells sit back to back in cellText, so a cell starts where the one before ended,
                // and the very first at 0.
                const std::size_t start = at + i == 0 ? 0 : cellEnds[at + i - 1];
                row[i] = std::string_view(cellText).substr(start, cellEnds[at + i] - start);
            }
            // Only data rows wrap their last cell.
            Row(row.data(), &cellWidths[at], count, widths, lastStart, lastWidth, wrapLast);
        }
    }

    // One row of count cells with their display widths.
    void Row(const std::string_view* cells, const std::size_t* cellWidths, std::size_t count,
             const std::vector<std::size_t>& widths, std::size_t lastStart, std::size_t lastWidth,
             bool wrap) {
        const std::size_t lineStart = out_.size();
        for (std::size_t i = 0; i + 1 < count; ++i) {
            out_ += cells[i];
            // widths[i] is the widest cell of the column, so the padding is always at least the
            // two blanks between columns.
            out_.append(widths[i] - cellWidths[i] + 2, ' ');
        }
        const std::string_view last = cells[count - 1];
        // A last cell that fits, or any cell when not wrapping, is written unpadded.
        if (!wrap || cellWidths[count - 1] <= lastWidth) {
            out_ += last;
            TrimLine(lineStart);
            return;
        }
        // An over-wide last cell is split at blanks; the first piece stays on the row's line.
        const auto pieces = WrapText(std::string(last), lastWidth);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::size_t start = out_.size();
            // Continuation lines start under the last column by padding with lastStart blanks.
            if (i > 0) out_.append(lastStart, ' ');
            out_ += pieces[i];
            // The first piece ends the line that began with the row, so trailing blanks of the
            // whole row are trimmed.
            TrimLine(i == 0 ? lineStart : start);
        }
    }

    // Ends the line begun at start, without the blanks at its end.
    void TrimLine(std::size_t start) {
        // Removes only the blanks written since start, so an empty last cell leaves no padding at
        // the line's end.
        while (out_.size() > start && out_.back() == ' ')
            out_.pop_back();
        out_ += '\n';
    }

    Layout layout_;
    std::string& out_;
};

// ---------------------------------------------------------------- the user's "fields"

std::vector<std::string> SplitList(const std::string& list) {
    // Always at least one name: "" gives one empty name, and "a,,b" gives a, an empty name and b.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// The fields of a record the machine formats (json, xml, keyvalue) show: the chosen ones in
// their order, else every field.
std::vector<const MetaStruct::Field*> FieldsOf(const MetaStruct& record,
                                               const std::vector<std::string>* chosen) {
    std::vector<const MetaStruct::Field*> shown;
    const auto& fields = record.GetFields();
    // With no chosen list every field is shown, in the record's order.
    if (!chosen) {
        for (const auto& field : fields)
            shown.push_back(&field);
        return shown;
    }
    // The chosen order wins, names the record lacks are skipped, and a name chosen twice shows
    // twice.
    for (const auto& name : *chosen) {
        for (const auto& field : fields) {
            if (field.first == name) {
                shown.push_back(&field);
                break;
            }
        }
    }
    return shown;
}

// The record a result is made of: the root record, or the records of a root list (the first
// one, else the list's prototype).
const MetaStruct* ResultRecord(const MetaObject* root) {
    // A scalar root, or a list of non-records, has no record and gives null.
    if (!root) return nullptr;
    if (root->GetType() == MetaObj::META_STRUCT) return static_cast<const MetaStruct*>(root);
    if (!IsRecordList(root)) return nullptr;
    const auto* list = static_cast<const MetaList*>(root);
    for (const auto& item : list->GetItems()) {
        if (item && item->GetType() == MetaObj::META_STRUCT)
            return static_cast<const MetaStruct*>(item.get());
    }
    // The prototype describes an empty list's records; CheckFields and CsvWriter::Table check the
    // result for null.
    return list->GetPrototype().get();
}

// JSON of the result with the chosen fields of its own records.
void AppendJsonResult(std::string& out, const MetaObject& root, const std::vector<std::string>* chosen) {
    // Writes one top-level record with only the chosen fields; nested values go through AppendJson
    // in full.
    auto record = [&](const MetaStruct& value) {
        out += '{';
        bool first = true;
        for (const auto* field : FieldsOf(value, chosen)) {
            if (!first) out += ',';
            first = false;
            AppendJsonString(out, field->first);
            out += ':';
            AppendJson(out, field->second.get());
        }
        out += '}';
    };
    // The chosen fields apply only to the root record or to the records directly in a root record
    // list.
    if (chosen && root.GetType() == MetaObj::META_STRUCT) {
        record(static_cast<const MetaStruct&>(root));
    } else if (chosen && IsRecordList(&root)) {
        out += '[';
        bool first = true;
        for (const auto& item : static_cast<const MetaList&>(root).GetItems()) {
            if (!first) out += ',';
            first = false;
            if (item && item->GetType() == MetaObj::META_STRUCT) {
                record(static_cast<const MetaStruct&>(*item));
            } else {
                // Other items of a record list keep their ordinary JSON, null included.
                AppendJson(out, item.get());
            }
        }
        out += ']';
    } else {
        // Without chosen fields, or with a root that has no records, the whole tree is written as
        // is.
        AppendJson(out, &root);
    }
    // The document ends with a line break.
    out += '\n';
}

// ---------------------------------------------------------------- xml

// Text as XML character data or attribute value. Markup characters become entities; tab,
// line feed and carriage return character references (so that they survive attribute
// normalisation); DEL and the C1 controls references too, so that the raw byte never reaches
// a terminal. The other C0 controls, U+FFFE, U+FFFF and bytes that are not UTF-8 cannot stand
// in an XML 1.0 document in any form: each becomes U+FFFD.
void AppendXmlText(std::string& out, const std::string& text) {
    // Upper-case hexadecimal digits for the C1 character references below.
    static const char hex[] = "0123456789ABCDEF";
    static const char replacement[] = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII that needs no escape goes in runs.
        std::size_t run = i;
        // Quote and apostrophe stop the run too, so the text is safe in attributes quoted either
        // way.
        while (run < text.size() && bytes[run] >= 0x20 && bytes[run] < 0x7f && bytes[run] != '&' &&
               bytes[run] != '<' && bytes[run] != '>' && bytes[run] != '"' && bytes[run] != '\'')
            ++run;
        if (run > i) {
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                case '\t':
                    out += "&#9;";
                    break;
                case '\n':
                    out += "&#10;";
                    break;
                case '\r':
                    out += "&#13;";
                    break;
                default:
                    // DEL is allowed in XML 1.0, so it becomes a reference rather than U+FFFD.
                    if (c == 0x7f) {
                        out += "&#x7F;";
                    } else if (c < 0x20) {
                        // Other C0 controls cannot appear in XML 1.0 even as references.
                        out += replacement;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        // A malformed byte becomes one U+FFFD and the scan moves on by one byte, so the next byte
        // gets its own chance.
        if (length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // C1 controls, encoded C2 80 to C2 9F, become references to their code point: bytes C2 85
        // give "&#x85;".
        if (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) {
            out += "&#x";
            out += hex[bytes[i + 1] >> 4];
            out += hex[bytes[i + 1] & 0xf];
            out += ';';
        } else if (length == 3 && c == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE) {
            out += replacement;
        } else {
            // Any other well-formed sequence is copied unchanged.
            out.append(text, i, length);
        }
        i += length;
    }
}

class XmlWriter {
public:
    // chosen may be null; it is kept as a pointer and must outlive the writer.
    XmlWriter(const std::vector<std::string>* chosen, std::string& out) : chosen_(chosen), out_(out) {}

    void Root(const MetaObject& root) {
        // The result is wrapped in one <output> element after the XML declaration, one level deep.
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<output>\n";
        Value(&root, 1, true);
        out_ += "</output>\n";
    }

private:
    void Indent(std::size_t level) { out_.append(2 * level, ' '); }

    // A scalar on one line: <string>text</string>.
    static bool Inline(const MetaObject* value) {
        return !value || (value->GetType() != MetaObj::META_STRUCT && value->GetType() != MetaObj::META_LIST);
    }

    void Scalar(const MetaObject* value) {
        // Records and lists never reach here: the callers send them to Value.
        if (!value) {
            out_ += "<none/>";
            return;
        }
        switch (value->GetType()) {
            case MetaObj::META_STRING:
                out_ += "<string>";
                AppendXmlText(out_, static_cast<const MetaString*>(value)->Get());
                out_ += "</string>";
                break;
            case MetaObj::META_INT:
                out_ += "<integer>";
                AppendInteger(out_, value);
                out_ += "</integer>";
                break;
            case MetaObj::META_BOOL:
                out_ += static_cast<const MetaBool*>(value)->Get() ? "<boolean>true</boolean>"
                                                                   : "<boolean>false</boolean>";
                break;
            default:
                break;
        }
    }

    // A value on lines of its own at the given level. top: the result itself, whose records
    // show the chosen fields.
    void Value(const MetaObject* value, std::size_t level, bool top) {
        // Each value starts on a new line at two blanks per level.
        Indent(level);
        if (Inline(value)) {
            Scalar(value);
            out_ += '\n';
            return;
        }
        // top is passed on through lists, so records directly in the root list, or in lists nested
        // in it, show the chosen fields.
        if (value->GetType() == MetaObj::META_LIST) {
            const auto& items = static_cast<const MetaList*>(value)->GetItems();
            // An empty list is one self-closing element.
            if (items.empty()) {
                out_ += "<list/>\n";
                return;
            }
            out_ += "<list>\n";
            for (const auto& item : items)
                Value(item.get(), level + 1, top);
            Indent(level);
            out_ += "</list>\n";
            return;
        }
        const auto& record = static_cast<const MetaStruct&>(*value);
        // The record name goes in an attribute, escaped by AppendXmlText.
        out_ += "<record name=\"";
        AppendXmlText(out_, record.GetName());
        out_ += "\">\n";
        // Fields of nested records are never filtered.
        for (const auto* field : FieldsOf(record, top ? chosen_ : nullptr)) {
            Indent(level + 1);
            out_ += "<field name=\"";
            AppendXmlText(out_, field->first);
            out_ += "\">";
            // A scalar field closes on the same line: <field
            // name="size"><integer>100</integer></field>.
            if (Inline(field->second.get())) {
                Scalar(field->second.get());
            } else {
                out_ += '\n';
                // A record or list inside a field goes on lines of its own, and </field> is
                // indented back to the field's level.
                Value(field->second.get(), level + 2, false);
                Indent(level + 1);
            }
            out_ += "</field>\n";
        }
        Indent(level);
        out_ += "</record>\n";
    }

    const std::vector<std::string>* chosen_;
    std::string& out_;
};

// ---------------------------------------------------------------- csv

// One CSV field: quoted when it holds a comma, a quote, a line break or a leading or trailing
// blank, quotes doubled. Control characters other than tab and line breaks, and bytes that
// are not UTF-8, become U+FFFD: CSV has no escapes, and the raw bytes could drive a terminal.
void AppendCsvField(std::string& out, const std::string& text) {
    // The field is cleaned first and the quoting decision is taken on the cleaned text.
    std::string clean;
    clean.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII that needs no escape goes in runs.
        std::size_t run = i;
        while (run < text.size() && bytes[run] >= 0x20 && bytes[run] < 0x7f)
            ++run;
        if (run > i) {
            clean.append(text, i, run - i);
            i = run;
            continue;
        }
        unsigned char c = bytes[i];
        if (c < 0x80) {
            // Tab and line breaks are kept, as quoting carries them; other C0 controls and DEL are
            // replaced.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
                clean += "\xEF\xBF\xBD";
            } else {
                clean += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        // A malformed byte is replaced and skipped alone; a C1 control, C2 80 to C2 9F, is
        // replaced as a whole two-byte sequence.
        if (length == 0 || (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F)) {
            clean += "\xEF\xBF\xBD";
            i += length == 0 ? 1 : length;
            continue;
        }
        clean.append(text, i, length);
        i += length;
    }
    // A tab alone does not force quotes; leading or trailing blanks do, since readers may trim
    // them.
    bool quote = clean.find_first_of(",\"\r\n") != std::string::npos ||
                 (!clean.empty() && (clean.front() == ' ' || clean.back() == ' '));
    if (!quote) {
        out += clean;
        return;
    }
    out += '"';
    // Each quote is doubled inside the quotes: say "hi" becomes "say ""hi""" in full quotes.
    for (char c : clean) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

class CsvWriter {
public:
    // A table-mode layout in raw mode: strings are not terminal-escaped, because AppendCsvField
    // does its own cleaning.
    CsvWriter(const OutputParameters& parameters, std::string& out)
        : layout_(parameters, true, true), out_(out) {}

    void Root(const MetaObject& root) {
        if (root.GetType() == MetaObj::META_STRUCT) {
            // A single record becomes a header and one row.
            Table({static_cast<const MetaStruct*>(&root)}, static_cast<const MetaStruct*>(&root));
            return;
        }
        if (IsRecordList(&root)) {
            std::vector<const MetaStruct*> records;
            for (const auto& item : static_cast<const MetaList&>(root).GetItems()) {
                if (item && item->GetType() == MetaObj::META_STRUCT)
                    records.push_back(static_cast<const MetaStruct*>(item.get()));
            }
            // The columns come from ResultRecord, the first record or else the prototype, so an
            // empty list still prints its header.
            Table(records, ResultRecord(&root));
            return;
        }
        // A list of scalars gives one line of one field per item.
        if (root.GetType() == MetaObj::META_LIST) {
            for (const auto& item : static_cast<const MetaList&>(root).GetItems())
                Line({layout_.Plain(item.get())});
            return;
        }
        // Any other scalar is one line of one field.
        Line({layout_.Plain(&root)});
    }

private:
    // The columns are those of the first record (of the prototype when the list is empty, so
    // that an empty result still has its header); a later record's cell is looked up by name.
    void Table(const std::vector<const MetaStruct*>& records, const MetaStruct* shape) {
        // A record list with neither records nor a prototype prints nothing.
        if (!shape) return;
        std::vector<std::string> columns;
        for (const auto* field : layout_.ShownFields(*shape))
            columns.push_back(field->first);
        if (columns.empty()) return;
        // The header row is written unless "show-header" is "false".
        if (ShowHeader(layout_.parameters())) Line(columns);
        for (const auto* record : records) {
            std::vector<std::string> cells;
            for (const auto& column : columns) {
                // Cells are found by name in each record; a field the record lacks gives an empty
                // cell.
                auto value = record->GetField(column);
                // Plain adds no units, and nested records or lists are joined into the one cell.
                cells.push_back(value ? layout_.Plain(value.get()) : std::string());
            }
            Line(cells);
        }
    }

    // One record, ended by CRLF.
    void Line(const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // No separator before the first cell; a line of one empty cell is just CRLF.
            if (i) out_ += ',';
            AppendCsvField(out_, cells[i]);
        }
        out_ += "\r\n";
    }

    Layout layout_;
    std::string& out_;
};

// ---------------------------------------------------------------- keyvalue

// A value on a keyvalue line: backslash, line breaks, tab and every other control character
// or byte that is not UTF-8 written as escapes (\\, \n, \r, \t, \xNN), so that each value
// stays on its line and `printf '%b'` gives the exact bytes back.
void AppendKeyValueText(std::string& out, const std::string& text) {
    // Lower-case hexadecimal digits, as in \x1b.
    static const char hex[] = "0123456789abcdef";
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII that needs no escape goes in runs.
        std::size_t run = i;
        // Backslash stops the run too, as it must be doubled.
        while (run < text.size() && bytes[run] >= 0x20 && bytes[run] < 0x7f && bytes[run] != '\\')
            ++run;
        if (run > i) {
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // Other C0 controls and DEL become \xNN: byte 0x1B gives "\x1b".
                    if (c < 0x20 || c == 0x7f) {
                        escape(c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        // A malformed byte is escaped on its own, so the exact byte comes back from printf '%b'.
        if (length == 0) {
            escape(c);
            ++i;
        } else if (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) {
            escape(c);
            escape(bytes[i + 1]);
            i += 2;
        } else {
            // Any other well-formed sequence is copied unchanged.
            out.append(text, i, length);
            i += length;
        }
    }
}

class KeyValueWriter {
public:
    // chosen may be null; it is kept as a pointer and must outlive the writer.
    KeyValueWriter(const std::vector<std::string>* chosen, std::string& out) : chosen_(chosen), out_(out) {}

    void Root(const MetaObject& root) {
        if (root.GetType() == MetaObj::META_STRUCT) {
            const auto& record = static_cast<const MetaStruct&>(root);
            // A root record's keys start with its own escaped name, as in disk.name=sda.
            Record(record, KeyText(record.GetName()), chosen_);
        } else if (root.GetType() == MetaObj::META_LIST) {
            // Records of a list are separated by a blank line.
            bool first = true;
            for (const auto& item : static_cast<const MetaList&>(root).GetItems()) {
                if (item && item->GetType() == MetaObj::META_STRUCT) {
                    // A blank line goes between records, none before the first.
                    if (!first) out_ += '\n';
                    first = false;
                    const auto& record = static_cast<const MetaStruct&>(*item);
                    Record(record, KeyText(record.GetName()), chosen_);
                } else {
                    // A scalar item is a bare value line without a key; a missing item gives an
                    // empty line.
                    Scalar(item.get());
                    out_ += '\n';
                }
            }
        } else {
            Scalar(&root);
            out_ += '\n';
        }
    }

private:
    // Names in keys are escaped too, and '=' in them as well: the first '=' ends the key.
    static std::string KeyText(const std::string& name) {
        // The name is escaped as a value first, then each '=' becomes \x3d: "a=b" gives "a\x3db".
        std::string key;
        AppendKeyValueText(key, name);
        std::string out;
        for (char c : key) {
            if (c == '=') {
                out += "\\x3d";
            } else {
                out += c;
            }
        }
        return out;
    }

    void Scalar(const MetaObject* value) {
        // A missing value writes nothing, and records and lists write nothing here.
        if (!value) return;
        switch (value->GetType()) {
            case MetaObj::META_STRING:
                AppendKeyValueText(out_, static_cast<const MetaString*>(value)->Get());
                break;
            case MetaObj::META_INT:
                AppendInteger(out_, value);
                break;
            case MetaObj::META_BOOL:
                out_ += static_cast<const MetaBool*>(value)->Get() ? "true" : "false";
                break;
            default:
                break;
        }
    }

    // Every field as PREFIX.Field=value; nested records extend the prefix, and a list gives
    // one line (or one group of lines) per element.
    void Record(const MetaStruct& record, const std::string& prefix, const std::vector<std::string>* chosen) {
        // Each field's key is the prefix, a dot and the field's escaped name; the chosen list
        // applies only where the caller passes it.
        for (const auto* field : FieldsOf(record, chosen))
            Field(field->second.get(), prefix + "." + KeyText(field->first));
    }

    void Field(const MetaObject* value, const std::string& key) {
        // A missing field writes no line at all.
        if (!value) return;
        if (value->GetType() == MetaObj::META_STRUCT) {
            // A nested record extends the key and shows every field: disk.size.unit=GB.
            Record(static_cast<const MetaStruct&>(*value), key, nullptr);
            return;
        }
        if (value->GetType() == MetaObj::META_LIST) {
            // Each list item is written with the same key, so a list of strings gives one
            // KEY=value line per item, and a list of records repeats the same prefixes.
            for (const auto& item : static_cast<const MetaList*>(value)->GetItems())
                Field(item.get(), key);
            return;
        }
        // Scalars give one KEY=value line.
        out_ += key;
        out_ += '=';
        Scalar(value);
        out_ += '\n';
    }

    const std::vector<std::string>* chosen_;
    std::string& out_;
};

// Takes the text by value so lowering the case does not touch the caller's string; "YES" and "Off"
// are accepted.
bool ParseBoolean(std::string text, bool& value) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true" || text == "yes" || text == "on" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "no" || text == "off" || text == "0") {
        value = false;
        return true;
    }
    // value is left unchanged when the text is not one of the eight forms.
    return false;
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Printable ASCII that needs no escape goes in runs.
        std::size_t run = i;
        // Runs stop at quote and backslash as well as at control and non-ASCII bytes.
        while (run < size && bytes[run] >= 0x20 && bytes[run] < 0x7f && bytes[run] != '"' &&
               bytes[run] != '\\')
            ++run;
        if (run > i) {
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 0xf];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: copy it when it is well formed, else one replacement per byte.
        std::size_t length = Utf8SequenceLength(bytes + i, size - i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else if (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) {
            // C1 control characters are escaped like the C0 ones.
            out += "\\u00";
            out += hex[bytes[i + 1] >> 4];
            out += hex[bytes[i + 1] & 0xf];
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
}

std::string CheckFormatParameter(const std::string& key, std::string& value) {
    // Keys that stand alone, matched exactly.
    static const char* const bare[] = {"fields", "show-header", "table-columns", "wrap-last"};
    // Keys that name a record or field after the prefix.
    static const char* const prefixed[] = {"fields:", "header:", "units:", "table-columns:"};
    bool known = std::find_if(std::begin(bare), std::end(bare), [&](const char* k) { return key == k; }) !=
                 std::end(bare);
    for (const char* prefix : prefixed) {
        std::size_t length = std::char_traits<char>::length(prefix);
        // A prefixed key needs text after the prefix: "fields:" alone is unknown, "fields:disk" is
        // known.
        if (key.size() > length && key.compare(0, length, prefix) == 0) known = true;
    }
    if (!known) {
        return "unknown display parameter '" + TerminalSafe(key) +
               "' for --format-param (choose from fields, show-header, table-columns, wrap-last, "
               "fields:RECORD, header:RECORD, units:RECORD.FIELD, table-columns:RECORD)";
    }
    // At this point key is one of these two literals, so only the value needs escaping in the
    // error.
    if (key == "show-header" || key == "wrap-last") {
        bool flag = false;
        if (!ParseBoolean(value, flag))
            return "--format-param " + key + ": '" + TerminalSafe(value) +
                   "' is not a boolean (true or false)";
        // Rewritten through the reference, so "yes" is stored as "true" and ShowHeader and the
        // table writer compare against plain "true" and "false".
        value = flag ? "true" : "false";
    }
    if (key == "fields") {
        // SplitList gives an empty name for "", "a,", ",a" or "a,,b", and each is refused.
        for (const auto& name : SplitList(value)) {
            if (name.empty())
                return "--format-param fields: an empty field name in '" + TerminalSafe(value) + "'";
        }
    }
    // All other values are accepted unchecked.
    return {};
}

std::string CheckFields(const OutputParameters& parameters, const MetaObj::MetaObject* shape) {
    auto list = parameters.Get("fields");
    // Nothing to check without a "fields" parameter or a known shape.
    if (!list || !shape) return {};
    // For a list shape the fields are those of its first record or its prototype.
    const MetaStruct* record = ResultRecord(shape);
    if (!record) return "--format-param fields: this command's result has no fields";
    for (const auto& name : SplitList(*list)) {
        // The first unknown name ends the check, and the error lists every field of the record in
        // its order.
        if (!record->GetField(name)) {
            std::string error = "--format-param fields: '" + TerminalSafe(name) + "' is not a field of " +
                                record->GetName() + " (fields: ";
            bool first = true;
            for (const auto& field : record->GetFields()) {
                error += (first ? "" : ", ") + field.first;
                first = false;
            }
            return error + ")";
        }
    }
    return {};
}

void Render(const std::string& formatter, const MetaObj::MetaObject& root, const OutputParameters& parameters,
            std::string& out) {
    // The user's "fields" chooses the fields of the result's own records, before anything the
    // command set for them.
    OutputParameters effective = parameters;
    // Render itself does not call CheckFields, so unknown chosen names are simply skipped by the
    // writers.
    std::vector<std::string> chosenFields;
    const std::vector<std::string>* chosen = nullptr;
    // The split list goes to the json, xml and keyvalue writers, which filter only top-level
    // records.
    if (auto fields = parameters.Get("fields")) {
        chosenFields = SplitList(*fields);
        chosen = &chosenFields;
        // For the layout writers both the "fields:" and the "table-columns:" key of the result's
        // record are overwritten in the copy, so the user's choice wins in either precedence;
        // nested records keep the command's settings.
        if (const MetaStruct* record = ResultRecord(&root)) {
            effective.Set("fields:" + record->GetName(), *fields);
            effective.Set("table-columns:" + record->GetName(), *fields);
        }
    }
    // Each writer appends to out; nothing already in it is cleared.
    if (formatter == "json") {
        AppendJsonResult(out, root, chosen);
    } else if (formatter == "table") {
        TableWriter(effective, out).Root(root);
    } else if (formatter == "xml") {
        XmlWriter(chosen, out).Root(root);
    } else if (formatter == "csv") {
        CsvWriter(effective, out).Root(root);
    } else if (formatter == "keyvalue") {
        KeyValueWriter(chosen, out).Root(root);
    } else {
        // Any name not matched above, known or not, renders as "simple".
        SimpleWriter(effective, out).Root(root);
    }
}

}  // namespace Zorbel::Format
