/*
 * Turns the raw bytes of a web page into a gumbo tree and answers CSS-like queries on it. Building
 * an HtmlDocument follows a fixed order: the encoding is sniffed from a byte order mark or a meta
 * tag, the bytes are brought to UTF-8, through iconv where needed, and gumbo parses the result. An
 * HtmlElement wraps a bare node pointer into that tree, so it must not outlive its document. A
 * selector is parsed once per query, then tested on the elements that walk() visits, from its
 * rightmost part up through the ancestors.
 */
#include "format/html.h"

#include <gumbo.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

#include "base/error.h"

namespace tavrix {
namespace {

// ---- Encoding -------------------------------------------------------------------------------

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string canonical_encoding(std::string name) {
  name = lower(name);
  name.erase(std::remove_if(name.begin(), name.end(),
                            [](char c) { return c == '"' || c == '\'' || std::isspace(c); }),
             name.end());
  // GB18030 is a superset of GBK and GB2312, so pages that declare an older name but use newer
  // characters still decode.
  if (name == "gbk" || name == "gb2312" || name == "gb_2312-80" || name == "x-gbk" ||
      name == "gb18030" || name == "cp936") {
    return "GB18030";
  }
  if (name == "utf8" || name == "utf-8" || name.empty()) return "UTF-8";
  // The constructor and sniff_html_encoding compare names in upper case: "utf-16le" must become
  // "UTF-16LE" for the UTF-16 test to see it.
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The value after "charset=" in a text, if any.
std::optional<std::string> charset_in(std::string_view text) {
  // Lower-casing goes byte by byte and keeps the length, so offsets found in low also hold in
  // text, from which the value is cut with its case intact.
  std::string low = lower(text);
  auto pos = low.find("charset");
  if (pos == std::string::npos) return std::nullopt;
  pos += 7;
  while (pos < low.size() && std::isspace(static_cast<unsigned char>(low[pos]))) ++pos;
  if (pos >= low.size() || low[pos] != '=') return std::nullopt;
  ++pos;
  // An opening quote is skipped like a space, which covers both charset="gbk" and
  // content="text/html; charset=gbk"; the closing quote ends the value below.
  while (pos < low.size() && (std::isspace(static_cast<unsigned char>(low[pos])) ||
                              low[pos] == '"' || low[pos] == '\'')) {
    ++pos;
  }
  size_t end = pos;
  while (end < low.size() && (std::isalnum(static_cast<unsigned char>(low[end])) ||
                              low[end] == '-' || low[end] == '_' || low[end] == ':' || low[end] == '.')) {
    ++end;
  }
  if (end == pos) return std::nullopt;
  return std::string(text.substr(pos, end - pos));
}

// ---- Selectors ------------------------------------------------------------------------------

struct AttributeTest {
  std::string name;
  char op = 0;  // 0: present, '=': equal, '*': contains, '^': prefix, '$': suffix, '~': word
  std::string value;
};

// Tests that one element must pass together; an empty field tests nothing. "a.nav[href]" gives tag
// a, class nav and one attribute test.
struct Compound {
  std::string tag;  // empty or "*" for any
  std::string id;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
};

// combinators[i] stands between parts[i] and parts[i + 1], so there is one fewer than parts. "div
// > p a" gives the parts div, p, a and the combinators '>' and ' '.
struct Selector {
  std::vector<Compound> parts;
  std::vector<char> combinators;  // between parts: ' ' descendant, '>' child
};

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

Selector parse_selector(std::string_view text) {
  Selector sel;
  size_t i = 0;
  // It only throws; the Selector return type lets the parser write "return fail()".
  auto fail = [&]() -> Selector { throw ValueError("无法解析选择器: " + std::string(text)); };
  auto read_name = [&]() {
    size_t start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    return std::string(text.substr(start, i - start));
  };
  char pending = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      // White space counts as a combinator only until a '>' turns up: in "a > b" the first space
      // sets ' ', the '>' replaces it, and the second space leaves it alone.
      if (!sel.parts.empty() && pending == 0) pending = ' ';
      ++i;
      continue;
    }
    if (text[i] == '>') {
      if (sel.parts.empty()) return fail();
      pending = '>';
      ++i;
      continue;
    }
    Compound c;
    if (text[i] == '*') {
      ++i;
    } else if (is_name_char(text[i])) {
      c.tag = lower(read_name());
    }
    while (i < text.size() && (text[i] == '#' || text[i] == '.' || text[i] == '[')) {
      char kind = text[i++];
      if (kind == '#') {
        c.id = read_name();
      } else if (kind == '.') {
        c.classes.push_back(read_name());
      } else {
        AttributeTest a;
        a.name = lower(read_name());
        if (i < text.size() && text[i] != ']') {
          // For [href^="http"] the '^' is stored in op and the '=' must follow. A plain '=' leaves
          // op at 0 here and is recorded two lines below.
          if (text[i] != '=') a.op = text[i++];
          if (i >= text.size() || text[i] != '=') return fail();
          if (a.op == 0) a.op = '=';
          ++i;
          if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            char quote = text[i++];
            size_t end = text.find(quote, i);
            if (end == std::string_view::npos) return fail();
            a.value = std::string(text.substr(i, end - i));
            i = end + 1;
          } else {
            // An unquoted value may hold name characters only: [href=/a] reads an empty value,
            // stops at the '/' and fails the check for ']'.
            a.value = read_name();
          }
        }
        if (i >= text.size() || text[i] != ']' || a.name.empty()) return fail();
        ++i;
        c.attributes.push_back(std::move(a));
      }
    }
    if (c.tag.empty() && c.id.empty() && c.classes.empty() && c.attributes.empty() &&
        (i == 0 || text[i - 1] != '*')) {
      return fail();
    }
    if (!sel.parts.empty()) sel.combinators.push_back(pending ? pending : ' ');
    pending = 0;
    sel.parts.push_back(std::move(c));
  }
  // A trailing space is harmless, but a trailing '>' has no right-hand side and is refused.
  if (sel.parts.empty() || pending == '>') return fail();
  return sel;
}

const GumboNode* parent_element(const GumboNode* n) {
  for (const GumboNode* p = n->parent; p; p = p->parent) {
    if (p->type == GUMBO_NODE_ELEMENT || p->type == GUMBO_NODE_TEMPLATE) return p;
  }
  return nullptr;
}

bool is_element(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

// Needs an element node, since v is a union. Gumbo has no name for tags it does not know, so
// theirs is cut from the source text, which must therefore still be in memory.
std::string tag_of(const GumboNode* n) {
  const GumboElement& e = n->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return lower(std::string_view(piece.data, piece.length));
}

// Names are compared exactly. Gumbo stores HTML attribute names in lower case, which is why
// parse_selector lower-cases its own. An attribute written without a value yields an empty string,
// not null.
const char* attribute_of(const GumboNode* n, std::string_view name) {
  const GumboVector& attrs = n->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (name == a->name) return a->value;
  }
  return nullptr;
}

// Compares whole words: "nav" is found in "top nav" but not in "navbar".
bool has_word(std::string_view list, std::string_view word) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i]))) ++i;
    size_t start = i;
    while (i < list.size() && !std::isspace(static_cast<unsigned char>(list[i]))) ++i;
    if (i > start && list.substr(start, i - start) == word) return true;
  }
  return false;
}

bool matches(const GumboNode* n, const Compound& c) {
  if (!c.tag.empty() && tag_of(n) != c.tag) return false;
  if (!c.id.empty()) {
    const char* id = attribute_of(n, "id");
    if (!id || c.id != id) return false;
  }
  if (!c.classes.empty()) {
    const char* cls = attribute_of(n, "class");
    if (!cls) return false;
    for (const auto& k : c.classes) {
      if (!has_word(cls, k)) return false;
    }
  }
  for (const auto& a : c.attributes) {
    const char* raw = attribute_of(n, a.name);
    if (!raw) return false;
    std::string_view v = raw;
    bool ok = a.op == 0 || (a.op == '=' && v == a.value) ||
              (a.op == '*' && v.find(a.value) != std::string_view::npos) ||
              (a.op == '^' && v.starts_with(a.value)) || (a.op == '$' && v.ends_with(a.value)) ||
              (a.op == '~' && has_word(v, a.value));
    if (!ok) return false;
  }
  return true;
}

// Tests parts[part] on n, then the parts to its left on its ancestors. The recursion is as deep as
// the selector is long, not as the page is nested.
bool matches(const GumboNode* n, const Selector& s, size_t part) {
  if (!matches(n, s.parts[part])) return false;
  if (part == 0) return true;
  if (s.combinators[part - 1] == '>') {
    const GumboNode* p = parent_element(n);
    return p && matches(p, s, part - 1);
  }
  // Every ancestor is tried, not just the nearest match: for "div > p a" the closest p may lack a
  // div parent while one further up has it.
  for (const GumboNode* p = parent_element(n); p; p = parent_element(p)) {
    if (matches(p, s, part - 1)) return true;
  }
  return false;
}

// The document node is handled too, so queries can start at root(). Text and comments have no
// children and give null.
const GumboVector* children_of(const GumboNode* n) {
  if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  if (is_element(n)) return &n->v.element.children;
  return nullptr;
}

// Visits every node below `n` in document order. Iterative: a page may nest elements far
// deeper than the call stack allows.
void walk(const GumboNode* n, const std::function<void(const GumboNode*)>& visit) {
  std::vector<std::pair<const GumboVector*, unsigned>> stack;
  if (const GumboVector* children = children_of(n)) stack.emplace_back(children, 0);
  while (!stack.empty()) {
    // These are references into the stack's top entry. The emplace_back below may move the
    // entries, so next is advanced before it and neither name is used after it.
    auto& [children, next] = stack.back();
    if (next == children->length) {
      stack.pop_back();
      continue;
    }
    auto* child = static_cast<const GumboNode*>(children->data[next++]);
    visit(child);
    if (const GumboVector* grandchildren = children_of(child)) stack.emplace_back(grandchildren, 0);
  }
}

// ---- Unicode white space --------------------------------------------------------------------

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at s[i]; sets len to its byte count (1 for a broken one).
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  // A sequence cut off by the end of the text counts as one broken byte, so nothing is read past
  // the end.
  if (len == 1 || i + len > s.size()) {
    len = 1;
    return b;
  }
  // The mask keeps the payload bits of the lead byte. For E3 80 80, len is 3 and the mask 0x0F,
  // leaving 3; two shifts by six bits give U+3000, the ideographic space.
  char32_t c = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

// ---- HtmlElement ----------------------------------------------------------------------------

std::string HtmlElement::tag() const { return tag_of(node_); }

// Pass HTML attribute names in lower case. An attribute that is present but empty gives "", an
// absent one nullopt.
std::optional<std::string> HtmlElement::attr(std::string_view name) const {
  const char* v = attribute_of(node_, name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool HtmlElement::has_class(std::string_view name) const {
  const char* cls = attribute_of(node_, "class");
  return cls && has_word(cls, name);
}

std::vector<HtmlElement> HtmlElement::children() const {
  std::vector<HtmlElement> out;
  if (const GumboVector* c = children_of(node_)) {
    for (unsigned i = 0; i < c->length; ++i) {
      auto* child = static_cast<const GumboNode*>(c->data[i]);
      if (is_element(child)) out.emplace_back(child);
    }
  }
  return out;
}

// Results come in document order and exclude this element itself. Ancestor parts may match above
// it: "body a" works on a div inside the body.
std::vector<HtmlElement> HtmlElement::select(std::string_view selector) const {
  Selector s = parse_selector(selector);
  std::vector<HtmlElement> out;
  walk(node_, [&](const GumboNode* n) {
    if (is_element(n) && matches(n, s, s.parts.size() - 1)) out.emplace_back(n);
  });
  return out;
}

// Runs the full query and drops the rest, so it costs as much as select().
std::optional<HtmlElement> HtmlElement::select_first(std::string_view selector) const {
  auto all = select(selector);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// White space between tags is kept as pieces of its own; comments are left out.
std::vector<std::string> HtmlElement::text_pieces() const {
  std::vector<std::string> out;
  walk(node_, [&](const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
        n->type == GUMBO_NODE_CDATA) {
      out.emplace_back(n->v.text.text);
    }
  });
  return out;
}

// Nothing is put between pieces: cells "1" and "2" with no space between their tags read as "12".
std::string HtmlElement::text() const {
  std::string out;
  for (const auto& piece : text_pieces()) out += piece;
  return out;
}

// ---- HtmlDocument ---------------------------------------------------------------------------

HtmlDocument::HtmlDocument(std::string_view bytes) {
  encoding_ = sniff_html_encoding(bytes);
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // The text stays in a member because gumbo's nodes point into it; tag_of reads unknown tag names
  // from there.
  utf8_ = encoding_ == "UTF-8" ? std::string(body) : to_utf8(body, encoding_);
  // Parse errors are not read, and recording them copies the stack of open elements for each
  // one: a deeply nested page would take gigabytes.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, utf8_.data(), utf8_.size());
  if (!output_) throw ValueError("无法解析 HTML 文档");
}

// The parse options differ from the defaults only in max_errors, so the default deallocator fits
// the tree.
HtmlDocument::~HtmlDocument() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }

HtmlElement HtmlDocument::root() const { return HtmlElement(output_->document); }

std::string sniff_html_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  std::string head = lower(bytes.substr(0, 1024));
  for (size_t pos = head.find("<meta"); pos != std::string::npos; pos = head.find("<meta", pos + 5)) {
    size_t end = head.find('>', pos);
    std::string_view tag = std::string_view(bytes).substr(pos, end == std::string::npos
                                                                    ? std::string_view::npos
                                                                    : end - pos);
    // The first meta tag naming a charset decides; those without one, such as a viewport tag, are
    // passed over.
    if (auto cs = charset_in(tag)) {
      std::string name = canonical_encoding(*cs);
      // A page that declares UTF-16 in ASCII is not UTF-16: the declaration is wrong.
      if (name.starts_with("UTF-16")) return "UTF-8";
      return name;
    }
  }
  return "UTF-8";
}

std::string to_utf8(std::string_view bytes, const std::string& encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);  // unknown: read as UTF-8
  std::string out;
  // A two-byte GBK character usually becomes three bytes in UTF-8, hence half as much again.
  out.reserve(bytes.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    if (r == static_cast<size_t>(-1)) {
      // The output buffer is full, not the input wrong: iconv has already advanced in and in_left,
      // so the next round resumes there with an empty buffer.
      if (errno == E2BIG) continue;
      out += "\xEF\xBF\xBD";  // skip one undecodable byte
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

std::string strip_unicode_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t len;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len;
    // The decoded character must end exactly at end; otherwise stray bytes follow it and trimming
    // stops.
    if (!is_unicode_space(decode_at(text, start, len)) || start + len != end) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tavrix
