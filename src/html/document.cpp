#include "halvane/html/document.hpp"

#include "detail/utf8.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_ascii.hpp"
#include "html/detail_parts.hpp"
#include "html/detail_scan.hpp"
#include "html/detail_walk.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace halvane::html {

namespace {

using detail::any_class_token;
using detail::ascii_lower;
using detail::Step;
using detail::walk;

void init_libxml() {
    static const bool done = [] {
        xmlInitParser();
        return true;
    }();
    (void)done;
}

const char* name_of(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// --- Attributes -------------------------------------------------------------------------------------

std::string attr_value(const xmlAttr* a) {
    std::string out;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next)
        if (c->content != nullptr) out += reinterpret_cast<const char*>(c->content);
    return out;
}

const xmlAttr* find_attr(const xmlNode* n, std::string_view name) {
    if (n->type != XML_ELEMENT_NODE) return nullptr;
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next)
        if (a->name != nullptr && std::string_view(reinterpret_cast<const char*>(a->name)) == name) return a;
    return nullptr;
}

// The attribute of a name given in any case; the name is copied only when lower-casing changes it.
const xmlAttr* find_attr_any_case(const xmlNode* n, std::string_view name) {
    const bool lower = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::tolower(c) == c; });
    return lower ? find_attr(n, name) : find_attr(n, ascii_lower(name));
}

using detail::attribute_text;
using detail::is_nth_element;

bool has_class_token(std::string_view classes, std::string_view wanted) {
    return any_class_token(classes, [&](std::string_view token) { return token == wanted; });
}

// --- Parsing ----------------------------------------------------------------------------------------

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Character references in an attribute value: numeric ones ended by ";" (0, surrogates and values
// beyond U+10FFFF give U+FFFD) and named ones the parser knows, ended by ";". Anything else stays as
// written ("&#65" without ";", "&b=1" in an address).
std::string decode_references(std::string_view raw) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        // A reference is at most 32 bytes to its ";": looking further would read the rest of the
        // value again at every "&" of a value without one.
        const std::size_t semi = raw.substr(0, i + 33).find(';', i);
        if (semi == std::string_view::npos) {
            out += raw[i++];
            continue;
        }
        const std::string_view body = raw.substr(i + 1, semi - i - 1);
        bool decoded = false;
        if (body.size() > 1 && body[0] == '#') {
            std::uint32_t cp = 0;
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char c : digits) {
                const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                  : -1;
                if (v < 0) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            if (ok) {
                append_utf8(out, cp);
                decoded = true;
            }
        } else if (!body.empty()) {
            const std::string name(body);
            if (const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
                append_utf8(out, e->value);
                decoded = true;
            }
        }
        if (decoded) {
            i = semi + 1;
        } else {
            out += raw[i++];
        }
    }
    return out;
}

struct ParseState {
    std::string_view input;
    detail::TagScanner tags;
    startElementSAXFunc start_element = nullptr;
    endElementSAXFunc end_element = nullptr;
    charactersSAXFunc characters = nullptr;
    commentSAXFunc comment = nullptr;
    processingInstructionSAXFunc processing_instruction = nullptr;
    internalSubsetSAXFunc internal_subset = nullptr;
    startDocumentSAXFunc start_document = nullptr;
    std::vector<xmlNode*> implied;
    bool duplicate_attribute = false;  // the parser reported one in the start tag it is reading
    std::exception_ptr failure;
    // Before the first content the parser skips blanks without reporting them (at the start and
    // after the doctype and each comment or processing instruction there); `gap` is where such
    // blanks would begin.
    bool in_prolog = true;
    bool doctype_seen = false;
    std::size_t gap = 0;
    // Text outside any element since the document's last top-level node: kept here and added as
    // one node before the next top-level node, since joining each piece to the node before it would
    // copy the whole run again for every piece (a page of '<' bytes is one piece per byte).
    std::string top_text;
    // Start tags with too many attributes for the parser, read ahead of it: their attributes are
    // blanked in the parser's copy of the text before it gets there, and built here when it
    // reports the element. `crowded_missed`: one was blanked that the parser did not report as
    // the element written there, so the parse must be done again as written.
    std::optional<detail::CrowdedTags> crowded_reader;
    std::deque<detail::CrowdedTag> crowded;
    bool crowded_missed = false;

    ParseState(std::string_view text, bool take_crowded) : input(text), tags(text) {
        if (take_crowded) crowded_reader.emplace(text);
    }
};

enum class Event { element, text, comment, processing_instruction, doctype };

ParseState& state_of(void* ctx) { return *static_cast<ParseState*>(static_cast<htmlParserCtxtPtr>(ctx)->_private); }

// Offset in the input where the parser stands.
std::size_t parser_offset(htmlParserCtxtPtr ctxt) {
    const xmlParserInputPtr in = ctxt->input;
    if (in == nullptr || in->cur == nullptr || in->base == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(in->consumed) + static_cast<std::size_t>(in->cur - in->base);
}

// Text outside any element, to become a text node of the document (joined to the text before it).
void add_top_level_text(ParseState& st, const xmlDoc* doc, std::string_view text) {
    if (doc != nullptr) st.top_text.append(text);
}

// Adds the text kept since the last top-level node. Called before anything that may add a node
// to the document (an element, a comment, a processing instruction) and at the end; a doctype
// goes before all other nodes, so it does not interrupt the text.
// The text is never longer than the page, which fits an int. Returns false when out of memory.
bool flush_top_level_text(ParseState& st, xmlDoc* doc) {
    if (st.top_text.empty() || doc == nullptr) return true;
    xmlNode* t = xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(st.top_text.data()), static_cast<int>(st.top_text.size()));
    if (t == nullptr) return false;
    if (xmlAddChild(reinterpret_cast<xmlNode*>(doc), t) == nullptr) xmlFreeNode(t);
    st.top_text.clear();
    return true;
}

// The same inside a parser callback, where no exception may cross the parser: a failure stops the
// parse and is thrown after it.
void flush_top_level_text(htmlParserCtxtPtr ctxt, ParseState& st) {
    if (flush_top_level_text(st, ctxt->myDoc) || st.failure) return;
    st.failure = std::make_exception_ptr(std::bad_alloc());
    xmlStopParser(ctxt);
}

// Keeps the blanks the parser skips before the first content. Called before every event that the
// prolog may hold; the prolog ends at the first event that is not a comment, processing
// instruction or (first) doctype standing right after those blanks.
void settle_prolog(htmlParserCtxtPtr ctxt, ParseState& st, Event event) {
    if (!st.in_prolog) return;
    const std::size_t at = parser_offset(ctxt);
    const std::size_t next = detail::skip_parser_blanks(st.input, st.gap);
    add_top_level_text(st, ctxt->myDoc, st.input.substr(st.gap, next - st.gap));
    const std::string_view rest = st.input.substr(next);
    const bool prolog = (event == Event::comment && rest.starts_with("<!--")) ||
                        (event == Event::processing_instruction && rest.starts_with("<?")) ||
                        (event == Event::doctype && !st.doctype_seen && detail::iequals(rest.substr(0, 9), "<!DOCTYPE"));
    if (!prolog || at == std::string_view::npos) {
        st.in_prolog = false;
        return;
    }
    st.gap = at;
    st.doctype_seen = st.doctype_seen || event == Event::doctype;
}

// The attributes of a start tag by lower-cased name, in the order each name is first written:
// where it is first and last written, and how often.
struct NameGroup {
    std::string name;
    std::size_t first, last, count;
};

std::vector<NameGroup> group_by_name(const std::vector<detail::RawAttribute>& attrs) {
    std::vector<NameGroup> groups;
    std::unordered_map<std::string, std::size_t> index;  // a name's place in `groups`
    for (std::size_t k = 0; k < attrs.size(); ++k) {
        std::string name = ascii_lower(attrs[k].name);
        const auto [it, fresh] = index.try_emplace(name, groups.size());
        if (fresh) {
            groups.push_back({std::move(name), k, k, 1});
        } else {
            groups[it->second].last = k;
            ++groups[it->second].count;
        }
    }
    return groups;
}

// The parser keeps the first of duplicate attributes and decodes references its own way; the tree
// holds the last value of each name, decoded by decode_references whenever its raw text holds "&",
// so a value reads the same written once or repeated. `repeated`: the parser reported a repeated
// name in this tag.
void apply_written_attributes(xmlNode* node, const detail::StartTag& tag, const xmlChar** atts, bool repeated) {
    const auto& attrs = tag.attributes;
    const auto has_reference = [&](std::size_t k) { return attrs[k].value.find('&') != std::string_view::npos; };
    bool any_reference = false;
    for (std::size_t k = 0; k < attrs.size() && !any_reference; ++k) any_reference = has_reference(k);
    if (!repeated && !any_reference) return;
    if (atts == nullptr) return;
    const std::vector<NameGroup> groups = group_by_name(attrs);
    // The parser's own list (the first of each name, in markup order) and the element's attributes
    // must be what the scan read.
    xmlAttr* prop = node->properties;
    for (std::size_t g = 0; g < groups.size(); ++g, prop = prop->next) {
        const char* parsed = reinterpret_cast<const char*>(atts[2 * g]);
        if (parsed == nullptr || groups[g].name != parsed || prop == nullptr || prop->name == nullptr ||
            groups[g].name != reinterpret_cast<const char*>(prop->name))
            return;
    }
    if (atts[2 * groups.size()] != nullptr || prop != nullptr) return;
    prop = node->properties;
    for (std::size_t g = 0; g < groups.size(); ++g, prop = prop->next) {
        if (groups[g].count == 1 && !has_reference(groups[g].last)) continue;
        const std::string value = decode_references(attrs[groups[g].last].value);
        const auto* text = reinterpret_cast<const xmlChar*>(value.c_str());
        if (prop->atype == XML_ATTRIBUTE_ID) {
            xmlSetProp(node, prop->name, text);  // keeps the document's id table in step
            continue;
        }
        xmlNode* child = xmlNewDocText(node->doc, text);
        if (child == nullptr) continue;
        xmlFreeNodeList(prop->children);
        prop->children = prop->last = child;
        child->parent = reinterpret_cast<xmlNode*>(prop);
    }
}

// A text node of the document holding `text`: inside the node itself when it is short, as the
// parser's compact text nodes are (the tree frees such a node knowing), else in a copy.
xmlNode* new_text_node(xmlDoc* doc, const xmlChar* text) {
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(text));
    xmlNode* t = xmlNewDocText(doc, nullptr);
    if (t == nullptr) return nullptr;
    if (len < 2 * sizeof(void*)) {
        auto* inside = reinterpret_cast<xmlChar*>(&t->properties);
        std::memcpy(inside, text, len);
        inside[len] = '\0';
        t->content = inside;
    } else if ((t->content = xmlStrndup(text, static_cast<int>(len))) == nullptr) {
        xmlFreeNode(t);
        return nullptr;
    }
    return t;
}

// Whether start_element_here builds this element as the tree builder would: no prefixed name,
// attribute names from the parser's dictionary, and no attribute the builder treats apart (one
// written without a value, which a boolean attribute fills with its name; "id" and "name", which
// may be IDs; names beginning "xmlns").
bool builds_here(const xmlDoc* doc, const xmlChar* name, const xmlChar** atts) {
    if (doc == nullptr || doc->dict == nullptr || std::strchr(reinterpret_cast<const char*>(name), ':') != nullptr)
        return false;
    if (atts == nullptr) return true;
    for (const xmlChar** a = atts; *a != nullptr; a += 2) {
        const char* n = reinterpret_cast<const char*>(a[0]);
        if (a[1] == nullptr || std::strchr(n, ':') != nullptr || std::strcmp(n, "id") == 0 ||
            std::strcmp(n, "name") == 0 || std::strncmp(n, "xmlns", 5) == 0 || !xmlDictOwns(doc->dict, a[0]))
            return false;
    }
    return true;
}

// The tree builder's own start of an element, except that element and attribute names are the
// document dictionary's (the builder copies every name, and the tree frees each copy) and a short
// attribute value is held inside its text node. Anything builds_here refuses goes to the tree
// builder. Returns false where it made no element.
bool start_element_here(htmlParserCtxtPtr ctxt, const xmlChar* name, const xmlChar** atts) {
    xmlDoc* doc = ctxt->myDoc;
    if (!builds_here(doc, name, atts)) return false;
    xmlNode* parent = ctxt->node;
    xmlNode* node = xmlDictOwns(doc->dict, name) == 1
                        ? xmlNewDocNodeEatName(doc, nullptr, const_cast<xmlChar*>(name), nullptr)
                        : xmlNewDocNode(doc, nullptr, name, nullptr);
    if (node == nullptr) return false;
    if (doc->children == nullptr) {
        xmlAddChild(reinterpret_cast<xmlNode*>(doc), node);
    } else if (parent == nullptr) {
        parent = doc->children;
    }
    ctxt->nodemem = -1;
    if (ctxt->linenumbers && ctxt->input != nullptr)
        node->line = static_cast<unsigned short>(ctxt->input->line < 65535 ? ctxt->input->line : 65535);
    if (nodePush(ctxt, node) < 0) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
        return true;
    }
    if (parent != nullptr) {
        if (parent->type == XML_ELEMENT_NODE) xmlAddChild(parent, node);
        else xmlAddSibling(parent, node);
    }
    if (atts == nullptr) return true;
    for (const xmlChar** a = atts; *a != nullptr; a += 2) {
        // The name is the dictionary's: the tree leaves it to the dictionary.
        xmlAttr* prop = xmlNewNsPropEatName(node, nullptr, const_cast<xmlChar*>(a[0]), nullptr);
        if (prop == nullptr) throw std::bad_alloc();
        xmlNode* value = new_text_node(doc, a[1]);
        if (value == nullptr) throw std::bad_alloc();
        prop->children = prop->last = value;
        value->parent = reinterpret_cast<xmlNode*>(prop);
    }
    return true;
}

// --- Start tags with many attributes -----------------------------------------------------------------

// Blanks the attributes of the crowded tags ahead in the parser's own copy of the text (line feeds
// kept, so line numbers stay), as far as the reading is sure how the parser will read the text.
// Called from every parser callback: the parser then stands between tokens or inside text.
void take_crowded_tags(htmlParserCtxtPtr ctxt, ParseState& st) {
    if (!st.crowded_reader) return;
    detail::CrowdedTags& reader = *st.crowded_reader;
    const std::size_t at = parser_offset(ctxt);
    if (const auto until = reader.waiting_until()) {
        if (at == std::string_view::npos || at < *until) return;
        reader.resolve(ctxt->node != nullptr && detail::is_raw_text_element(ctxt->node));
    }
    const xmlParserInputPtr in = ctxt->input;
    if (in == nullptr || in->base == nullptr || in->end == nullptr ||
        (reinterpret_cast<const char*>(in->end) > st.input.data() &&
         reinterpret_cast<const char*>(in->base) < st.input.data() + st.input.size())) {
        st.crowded_reader.reset();  // not a copy of its own: the text is read as written
        return;
    }
    while (auto tag = reader.next()) {
        // The parser's buffer is its own copy of the text, read from `cur` on.
        const auto consumed = static_cast<std::size_t>(in->consumed);
        if (at == std::string_view::npos || tag->lt < at || tag->lt < consumed ||
            in->end - in->base < static_cast<std::ptrdiff_t>(tag->end - consumed)) {
            st.crowded_reader.reset();
            return;
        }
        auto* bytes = const_cast<xmlChar*>(in->base);
        for (std::size_t i = tag->attributes_begin; i < tag->end; ++i)
            if (bytes[i - consumed] != '\n') bytes[i - consumed] = ' ';
        st.crowded.push_back(std::move(*tag));
    }
    if (reader.done()) st.crowded_reader.reset();  // later callbacks have nothing to do
}

// The same from a callback that has nothing else to fail: a failure stops the parse.
void take_crowded_tags_or_stop(htmlParserCtxtPtr ctxt, ParseState& st) {
    if (!st.crowded_reader) return;
    try {
        take_crowded_tags(ctxt, st);
    } catch (...) {
        if (!st.failure) st.failure = std::current_exception();
        xmlStopParser(ctxt);
    }
}

// The parser drops a repeated html, head or body start tag with its attributes.
bool may_be_dropped(std::string_view name) {
    return detail::iequals(name, "html") || detail::iequals(name, "head") || detail::iequals(name, "body");
}

// The crowded tag ending at `at` when the parser reports an element named `name` there; earlier
// ones it did not report are missed.
const detail::CrowdedTag* crowded_tag_at(ParseState& st, std::size_t at, std::string_view name) {
    while (!st.crowded.empty() && (at == std::string_view::npos || st.crowded.front().end < at)) {
        if (!may_be_dropped(st.crowded.front().name)) st.crowded_missed = true;
        st.crowded.pop_front();
        if (at == std::string_view::npos) return nullptr;
    }
    if (st.crowded.empty() || st.crowded.front().end != at) return nullptr;
    if (!detail::iequals(st.crowded.front().name, name)) {
        st.crowded_missed = true;
        return nullptr;
    }
    return &st.crowded.front();
}

// The attributes of a crowded tag, as the parser and the tree builder make them, with the rules
// of apply_written_attributes for repeated names and references: each name once, where it is
// first written, with the value last written; a value written without "&" as it stands, one
// without "=" empty (a boolean attribute takes its name); "id", and "name" on an "a", as IDs.
void add_crowded_attributes(xmlNode* node, const detail::CrowdedTag& tag) {
    xmlDoc* doc = node->doc;
    const std::vector<NameGroup> groups = group_by_name(tag.attributes);
    xmlAttr* tail = node->properties;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    const bool is_link = detail::is_element_named(node, "a");
    for (const NameGroup& g : groups) {
        const detail::RawAttribute& a = tag.attributes[g.last];
        std::optional<std::string> value;
        if (g.count > 1 || a.value.find('&') != std::string_view::npos) value = decode_references(a.value);
        else if (a.has_value) value = std::string(a.value);
        else if (htmlIsBooleanAttr(reinterpret_cast<const xmlChar*>(g.name.c_str()))) value = g.name;
        // A copy of the name, not the dictionary's: libxml2's dictionary stops growing at a few
        // thousand slots, so each of many distinct names would cost a look-up through all the rest.
        xmlChar* name = xmlStrdup(reinterpret_cast<const xmlChar*>(g.name.c_str()));
        if (name == nullptr) throw std::bad_alloc();
        auto* prop = static_cast<xmlAttr*>(xmlMalloc(sizeof(xmlAttr)));
        if (prop == nullptr) {
            xmlFree(name);
            throw std::bad_alloc();
        }
        std::memset(prop, 0, sizeof(xmlAttr));
        prop->type = XML_ATTRIBUTE_NODE;
        prop->name = name;
        prop->parent = node;
        prop->doc = doc;
        if (tail == nullptr) node->properties = prop;
        else {
            tail->next = prop;
            prop->prev = tail;
        }
        tail = prop;
        if (!value) continue;
        xmlNode* text = new_text_node(doc, reinterpret_cast<const xmlChar*>(value->c_str()));
        if (text == nullptr) throw std::bad_alloc();
        prop->children = prop->last = text;
        text->parent = reinterpret_cast<xmlNode*>(prop);
        if (g.name == "id" || g.name == "xml:id" || (g.name == "name" && is_link)) xmlAddID(nullptr, doc, text->content, prop);
    }
}

// Later scans of the markup start where the parser now stands.
void resume_scan(htmlParserCtxtPtr ctxt, ParseState& st) {
    const std::size_t at = parser_offset(ctxt);
    if (at != std::string_view::npos) st.tags.resume_at(at);
}

void start_element(htmlParserCtxtPtr ctxt, ParseState& st, const xmlChar* name, const xmlChar** atts) {
    void* ctx = ctxt;
    const std::size_t at = parser_offset(ctxt);
    take_crowded_tags(ctxt, st);
    settle_prolog(ctxt, st, Event::element);
    flush_top_level_text(ctxt, st);
    xmlNode* before = ctxt->node;
    const std::string_view tag_name(reinterpret_cast<const char*>(name));
    // Only a paragraph may be made up, and only repeated attributes or references need the written
    // tag; any other element's tag is known to end here and is not read.
    const bool paragraph = tag_name == "p";
    const detail::CrowdedTag* crowded = st.crowded.empty() ? nullptr : crowded_tag_at(st, at, tag_name);
    const detail::StartTag* written = nullptr;
    bool scanned = false;
    if (crowded == nullptr && at != std::string_view::npos && at >= st.tags.position()) {
        const std::string_view span = st.input.substr(st.tags.position(), at - st.tags.position());
        if (paragraph || st.duplicate_attribute || span.find('&') != std::string_view::npos) {
            written = st.tags.tag_ending_at(at);
            if (written != nullptr && !detail::iequals(written->name, tag_name)) written = nullptr;
            scanned = true;
        }
    }
    const bool repeated = st.duplicate_attribute;
    st.duplicate_attribute = false;
    // libxml2 wraps text outside any element (or directly in html/head) in a paragraph it makes up:
    // a "p" that no start tag ends at the parser's position.
    const bool implied = paragraph && scanned && written == nullptr;
    if (!start_element_here(ctxt, name, atts)) st.start_element(ctx, name, atts);
    xmlNode* node = ctxt->node;
    if (node != nullptr && node != before) {
        // A second top-level element would be put below the first; keep it a sibling.
        auto* doc_node = reinterpret_cast<xmlNode*>(ctxt->myDoc);
        if (before == nullptr && node->parent != doc_node) {
            xmlUnlinkNode(node);
            xmlAddChild(doc_node, node);
        }
        if (implied) st.implied.push_back(node);
        if (written != nullptr) apply_written_attributes(node, *written, atts, repeated);
        if (crowded != nullptr) add_crowded_attributes(node, *crowded);
    }
    if (crowded != nullptr) st.crowded.pop_front();
    if (!implied && at != std::string_view::npos) st.tags.resume_after_tag(at);
}

// An exception (out of memory) must not cross the parser: it stops the parse and is thrown after.
void on_start_element(void* ctx, const xmlChar* name, const xmlChar** atts) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    try {
        start_element(ctxt, st, name, atts);
    } catch (...) {
        st.failure = std::current_exception();
        xmlStopParser(ctxt);
    }
}

// The raw text of script and style is never scanned: the parser's end of the element is the next
// place to scan from (an end tag inside may or may not close it, by the elements open around).
void on_end_element(void* ctx, const xmlChar* name) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    const char* n = reinterpret_cast<const char*>(name);
    if (n[0] == 's' && (std::strcmp(n, "script") == 0 || std::strcmp(n, "style") == 0)) resume_scan(ctxt, st);
    st.end_element(ctx, name);
    take_crowded_tags_or_stop(ctxt, st);
}

// Text outside any element is dropped by the parser's tree builder; keep it.
void on_characters(void* ctx, const xmlChar* text, int len) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    take_crowded_tags_or_stop(ctxt, st);
    settle_prolog(ctxt, st, Event::text);
    resume_scan(ctxt, st);
    if (ctxt->node == nullptr) {
        add_top_level_text(st, ctxt->myDoc, std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len)));
        return;
    }
    st.characters(ctx, text, len);
}

void on_comment(void* ctx, const xmlChar* value) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    take_crowded_tags_or_stop(ctxt, st);
    settle_prolog(ctxt, st, Event::comment);
    flush_top_level_text(ctxt, st);
    resume_scan(ctxt, st);
    st.comment(ctx, value);
}

void on_processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    take_crowded_tags_or_stop(ctxt, st);
    settle_prolog(ctxt, st, Event::processing_instruction);
    flush_top_level_text(ctxt, st);
    resume_scan(ctxt, st);
    st.processing_instruction(ctx, target, data);
}

void on_internal_subset(void* ctx, const xmlChar* name, const xmlChar* external_id, const xmlChar* system_id) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    ParseState& st = state_of(ctx);
    take_crowded_tags_or_stop(ctxt, st);
    settle_prolog(ctxt, st, Event::doctype);
    resume_scan(ctxt, st);
    st.internal_subset(ctx, name, external_id, system_id);
}

// The document shares the parser's dictionary, so text the parser interns or stores inside a
// small text node (most cell texts) costs no allocation of its own, and the tree frees it knowing.
void on_start_document(void* ctx) {
    auto* ctxt = static_cast<htmlParserCtxtPtr>(ctx);
    state_of(ctx).start_document(ctx);
    xmlDoc* doc = ctxt->myDoc;
    if (doc != nullptr && doc->dict == nullptr && ctxt->dict != nullptr) {
        doc->dict = ctxt->dict;
        xmlDictReference(doc->dict);
    }
    take_crowded_tags_or_stop(ctxt, state_of(ctx));
}

// Puts the children of a made-up paragraph in its place and drops it.
void dissolve(xmlNode* p) {
    xmlNode* parent = p->parent;
    xmlNode* first = p->children;
    xmlNode* last = p->last;
    if (parent == nullptr) return;
    if (first != nullptr) {
        for (xmlNode* c = first; c != nullptr; c = c->next) c->parent = parent;
        first->prev = p->prev;
        if (p->prev != nullptr) p->prev->next = first; else parent->children = first;
        last->next = p->next;
        if (p->next != nullptr) p->next->prev = last; else parent->last = last;
        p->children = p->last = nullptr;
        p->prev = p->next = p->parent = nullptr;
    } else {
        xmlUnlinkNode(p);
    }
    xmlFreeNode(p);
}

void on_structured_error(void* data, xmlErrorPtr error) {
    if (error != nullptr && error->code == XML_ERR_ATTRIBUTE_REDEFINED) static_cast<ParseState*>(data)->duplicate_attribute = true;
}

// The parser's errors go to the parse under way (only a repeated attribute matters); an error
// handler the application installed sees none of them.
class ErrorHandlerScope {
public:
    explicit ErrorHandlerScope(ParseState* st) : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(st, on_structured_error);
    }
    ~ErrorHandlerScope() { xmlSetStructuredErrorFunc(context_, handler_); }
    ErrorHandlerScope(const ErrorHandlerScope&) = delete;
    ErrorHandlerScope& operator=(const ErrorHandlerScope&) = delete;

private:
    xmlStructuredErrorFunc handler_;
    void* context_;
};

// --- Selector matching ------------------------------------------------------------------------------

// `nth` is the element's position among its siblings when the walk counted it, 0 when it did not
// (the receiver and its ancestors): then a required position is checked on its own, and only once
// the cheaper tests passed.
bool matches_compound(const Selector::Compound& c, const xmlNode* e, int nth) {
    if (!c.tag.empty() && std::strcmp(name_of(e), c.tag.c_str()) != 0) return false;
    if (nth > 0)
        for (int n : c.nth_child)
            if (n != nth) return false;
    std::string scratch;
    if (!c.ids.empty()) {
        const xmlAttr* a = find_attr(e, "id");
        if (a == nullptr) return false;
        const std::string_view id = attribute_text(a, scratch);
        for (const auto& want : c.ids)
            if (id != want) return false;
    }
    if (!c.classes.empty()) {
        const xmlAttr* a = find_attr(e, "class");
        if (a == nullptr) return false;
        const std::string_view classes = attribute_text(a, scratch);
        for (const auto& want : c.classes)
            if (!has_class_token(classes, want)) return false;
    }
    for (const auto& t : c.attributes) {
        const xmlAttr* a = find_attr(e, t.name);
        if (a == nullptr) return false;
        if (t.op == Selector::Attribute::Op::exists) continue;
        const std::string_view v = attribute_text(a, scratch);
        switch (t.op) {
            case Selector::Attribute::Op::equals:
                if (v != t.value) return false;
                break;
            case Selector::Attribute::Op::prefix:
                if (t.value.empty() || !v.starts_with(t.value)) return false;
                break;
            case Selector::Attribute::Op::contains:
                if (t.value.empty() || v.find(t.value) == std::string_view::npos) return false;
                break;
            case Selector::Attribute::Op::exists:
                break;
        }
    }
    if (nth == 0)
        for (int n : c.nth_child)
            if (!is_nth_element(e, n)) return false;
    return true;
}

// Top-down matching: for each complex selector j, bit i of matched[j] says the element matches parts
// 0..i; bit i of below[j] says some proper ancestor does. Each element's state follows from its
// parent's, so a query is linear in the size of the tree whatever its depth.
class Matcher {
public:
    explicit Matcher(const Selector& s) : sel_(s), width_(2 * s.group().size()) {}
    std::size_t width() const { return width_; }

    bool step(const std::uint64_t* parent, std::uint64_t* out, const xmlNode* e, int nth) const {
        bool selected = false;
        const auto& group = sel_.group();
        for (std::size_t j = 0; j < group.size(); ++j) {
            const auto& cx = group[j];
            const std::uint64_t mp = parent[2 * j];
            const std::uint64_t ae = parent[2 * j + 1] | mp;
            std::uint64_t me = 0;
            for (std::size_t i = 0; i < cx.parts.size(); ++i) {
                if (i > 0) {
                    const std::uint64_t from = cx.combinators[i - 1] == '>' ? mp : ae;
                    if (((from >> (i - 1)) & 1U) == 0) continue;
                }
                if (matches_compound(cx.parts[i], e, nth)) me |= std::uint64_t{1} << i;
            }
            out[2 * j] = me;
            out[2 * j + 1] = ae;
            if ((me >> (cx.parts.size() - 1)) & 1U) selected = true;
        }
        return selected;
    }

private:
    const Selector& sel_;
    std::size_t width_;
};

std::vector<xmlNode*> run_select(xmlNode* receiver, const Selector& sel, std::size_t limit) {
    std::vector<xmlNode*> out;
    const Matcher m(sel);
    const std::size_t w = m.width();
    std::vector<std::uint64_t> state(w, 0);  // level 0: the receiver
    // The receiver's own state, from the top of the tree down to it: one step per ancestor, without
    // counting their places among their siblings (a query from each row of a long table would
    // otherwise cost the row's index).
    if (receiver->type == XML_ELEMENT_NODE) {
        std::vector<xmlNode*> path;
        for (xmlNode* a = receiver; a != nullptr && a->type == XML_ELEMENT_NODE; a = a->parent) path.push_back(a);
        std::vector<std::uint64_t> next(w, 0);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            m.step(state.data(), next.data(), *it, 0);
            state.swap(next);
        }
    }
    std::vector<int> counter(2, 0);
    std::size_t depth = 1;
    state.resize(2 * w, 0);
    xmlNode* n = receiver->children;
    while (n != nullptr) {
        bool descend = false;
        if (n->type == XML_ELEMENT_NODE) {
            const int nth = ++counter[depth];
            if (m.step(state.data() + (depth - 1) * w, state.data() + depth * w, n, nth)) {
                out.push_back(n);
                if (out.size() >= limit) return out;
            }
            descend = n->children != nullptr;
        }
        if (descend) {
            n = n->children;
            ++depth;
            if (state.size() < (depth + 1) * w) state.resize((depth + 1) * w, 0);
            if (counter.size() <= depth) counter.resize(depth + 1, 0);
            counter[depth] = 0;
            continue;
        }
        while (n != receiver && n->next == nullptr) {
            n = n->parent;
            --depth;
        }
        if (n == receiver) break;
        n = n->next;
    }
    return out;
}

// --- find/find_all ----------------------------------------------------------------------------------

struct CompiledMatch {
    std::vector<std::string> names;
    std::optional<std::string> class_name;
    std::vector<AttrTest> attrs;

    explicit CompiledMatch(const Match& m) : class_name(m.class_name) {
        for (const auto& n : m.names) names.push_back(ascii_lower(n));
        for (const auto& a : m.attrs) attrs.push_back({ascii_lower(a.name), a.value});
    }

    bool operator()(const xmlNode* e) const {
        if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return e->name != nullptr && detail::same_name(n.c_str(), name_of(e));
            }))
            return false;
        std::string scratch;
        if (class_name) {
            const xmlAttr* a = find_attr(e, "class");
            if (a == nullptr || !has_class_token(attribute_text(a, scratch), *class_name)) return false;
        }
        for (const auto& t : attrs) {
            const xmlAttr* a = find_attr(e, t.name);
            if (a == nullptr) return false;
            if (t.value && attribute_text(a, scratch) != *t.value) return false;
        }
        return true;
    }
};

std::vector<xmlNode*> run_find(xmlNode* receiver, const Match& match, std::size_t limit) {
    const CompiledMatch test(match);
    std::vector<xmlNode*> out;
    walk(receiver, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return Step::skip;
        if (test(n)) {
            out.push_back(n);
            if (out.size() >= limit) return Step::stop;
        }
        return Step::descend;
    });
    return out;
}

Match with_name(std::string_view name, Match match) {
    match.names.insert(match.names.begin(), std::string(name));
    return match;
}

std::vector<Node> wrap(const std::vector<xmlNode*>& nodes) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (xmlNode* n : nodes) out.emplace_back(n);
    return out;
}

std::optional<Node> first(const std::vector<xmlNode*>& nodes) {
    if (nodes.empty()) return std::nullopt;
    return Node(nodes.front());
}

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// Parses text free of NUL bytes and invalid UTF-8. `take_crowded`: start tags with very many
// attributes have them built here instead of by the parser.
xmlDoc* parse_text(std::string_view input, bool take_crowded) {
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(input.data(), static_cast<int>(input.size()));
    if (ctxt == nullptr) throw std::runtime_error("cannot create an HTML parser");
    ParseState st(input, take_crowded);
    if (input.starts_with("\xEF\xBB\xBF")) st.gap = 3;  // the parser skips a byte-order mark
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOIMPLIED | HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                 HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE |
                                 HTML_PARSE_COMPACT);
    ctxt->dictNames = 1;  // the option call turns it off for HTML; the document takes the dictionary
    xmlSAXHandler* sax = ctxt->sax;
    st.start_element = sax->startElement;
    st.end_element = sax->endElement;
    st.characters = sax->characters;
    st.comment = sax->comment;
    st.processing_instruction = sax->processingInstruction;
    st.internal_subset = sax->internalSubset;
    st.start_document = sax->startDocument;
    sax->startElement = on_start_element;
    sax->endElement = on_end_element;
    sax->characters = on_characters;
    sax->comment = on_comment;
    sax->processingInstruction = on_processing_instruction;
    sax->internalSubset = on_internal_subset;
    sax->startDocument = on_start_document;
    ctxt->_private = &st;
    {
        ErrorHandlerScope errors(&st);
        htmlParseDocument(ctxt);
    }
    xmlDoc* doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    if (st.failure) {
        xmlFreeDoc(doc);
        std::rethrow_exception(st.failure);
    }
    if (doc == nullptr) {
        doc = htmlNewDocNoDtD(nullptr, nullptr);
        if (doc == nullptr) throw std::runtime_error("cannot create an HTML document");
    }
    if (st.in_prolog) {
        const std::size_t next = detail::skip_parser_blanks(input, st.gap);
        add_top_level_text(st, doc, input.substr(st.gap, next - st.gap));
    }
    if (!flush_top_level_text(st, doc)) {
        xmlFreeDoc(doc);
        throw std::bad_alloc();
    }
    for (auto it = st.implied.rbegin(); it != st.implied.rend(); ++it) dissolve(*it);
    crowded_tag_at(st, std::string_view::npos, {});
    if (st.crowded_missed) {
        xmlFreeDoc(doc);
        return parse_text(input, false);
    }
    return doc;
}

}  // namespace

// --- Node -------------------------------------------------------------------------------------------

bool Node::is_element() const { return node_->type == XML_ELEMENT_NODE; }

bool Node::is_document() const {
    return node_->type == XML_HTML_DOCUMENT_NODE || node_->type == XML_DOCUMENT_NODE;
}

std::string Node::name() const { return is_element() && node_->name != nullptr ? name_of(node_) : ""; }

std::optional<std::string> Node::get(std::string_view attribute) const {
    const xmlAttr* a = find_attr_any_case(node_, attribute);
    if (a == nullptr) return std::nullopt;
    return attr_value(a);
}

bool Node::has_attr(std::string_view attribute) const { return find_attr_any_case(node_, attribute) != nullptr; }

std::vector<std::pair<std::string, std::string>> Node::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!is_element()) return out;
    for (const xmlAttr* a = node_->properties; a != nullptr; a = a->next)
        out.emplace_back(reinterpret_cast<const char*>(a->name), attr_value(a));
    return out;
}

std::vector<std::string> Node::classes() const {
    std::vector<std::string> out;
    const auto value = get("class");
    if (!value) return out;
    any_class_token(*value, [&](std::string_view token) {
        out.emplace_back(token);
        return false;
    });
    return out;
}

bool Node::has_class(std::string_view class_name) const {
    const xmlAttr* a = find_attr(node_, "class");
    std::string scratch;
    return a != nullptr && has_class_token(attribute_text(a, scratch), class_name);
}

std::optional<Node> Node::parent() const {
    if (is_document() || node_->parent == nullptr) return std::nullopt;
    return Node(node_->parent);
}

std::vector<Node> Node::children() const {
    std::vector<Node> out;
    for (xmlNode* c = node_->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.emplace_back(c);
    return out;
}

std::optional<Node> Node::next_sibling() const {
    if (is_document()) return std::nullopt;
    for (xmlNode* s = node_->next; s != nullptr; s = s->next)
        if (s->type == XML_ELEMENT_NODE) return Node(s);
    return std::nullopt;
}

std::optional<Node> Node::previous_sibling() const {
    if (is_document()) return std::nullopt;
    for (xmlNode* s = node_->prev; s != nullptr; s = s->prev)
        if (s->type == XML_ELEMENT_NODE) return Node(s);
    return std::nullopt;
}

std::optional<Node> Node::find(const Match& match) const { return first(run_find(node_, match, 1)); }
std::optional<Node> Node::find(std::string_view name, Match match) const {
    return find(with_name(name, std::move(match)));
}
std::vector<Node> Node::find_all(const Match& match) const { return wrap(run_find(node_, match, kAll)); }
std::vector<Node> Node::find_all(std::string_view name, Match match) const {
    return find_all(with_name(name, std::move(match)));
}

std::vector<Node> Node::select(std::string_view selector) const { return select(Selector::compile(selector)); }
std::vector<Node> Node::select(const Selector& selector) const { return wrap(run_select(node_, selector, kAll)); }
std::optional<Node> Node::select_one(std::string_view selector) const {
    return select_one(Selector::compile(selector));
}
std::optional<Node> Node::select_one(const Selector& selector) const { return first(run_select(node_, selector, 1)); }

std::string Node::text() const { return detail::own_text(node_, detail::no_bound); }
std::string Node::stripped_text() const { return detail::own_stripped_text(node_, detail::no_bound); }
std::string Node::spaced_text() const { return detail::own_spaced_text(node_, detail::no_bound); }
std::string Node::trimmed_text() const { return detail::own_trimmed_text(node_, detail::no_bound); }

std::string Node::markup() const {
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (buf == nullptr) throw std::runtime_error("cannot allocate an output buffer for HTML markup");
    if (is_document()) {
        for (xmlNode* c = node_->children; c != nullptr; c = c->next)
            htmlNodeDumpFormatOutput(buf, node_->doc != nullptr ? node_->doc : reinterpret_cast<xmlDoc*>(node_), c,
                                     "UTF-8", 0);
    } else {
        htmlNodeDumpFormatOutput(buf, node_->doc, node_, "UTF-8", 0);
    }
    xmlOutputBufferFlush(buf);
    const xmlChar* content = xmlOutputBufferGetContent(buf);
    std::string out(content != nullptr ? reinterpret_cast<const char*>(content) : "", xmlOutputBufferGetSize(buf));
    xmlOutputBufferClose(buf);
    return out;
}

// --- Document ---------------------------------------------------------------------------------------

void Document::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

Node Document::root() const { return Node(reinterpret_cast<xmlNode*>(doc_.get())); }

Document Document::parse(std::string_view text) {
    init_libxml();
    std::string repaired;
    std::string_view input = text;
    // Invalid bytes and NUL bytes (which the parser reads as the end of the text) become U+FFFD.
    using halvane::detail::NulBytes;
    if (halvane::detail::utf8_first_invalid(text, NulBytes::replace) != std::string_view::npos) {
        repaired = halvane::detail::utf8_repair(text, NulBytes::replace);
        input = repaired;
    }
    if (input.empty()) {
        xmlDoc* empty = htmlNewDocNoDtD(nullptr, nullptr);
        if (empty == nullptr) throw std::runtime_error("cannot create an HTML document");
        return Document(empty);
    }
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("HTML text too large to parse");
    return Document(parse_text(input, true));
}

}  // namespace halvane::html
