#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace tavrix {

//! An element of a parsed HTML document. A light view: valid while its document lives.
class HtmlElement {
 public:
  explicit HtmlElement(const GumboInternalNode* node) : node_(node) {}

  //! Lower-case tag name ("div").
  std::string tag() const;
  std::optional<std::string> attr(std::string_view name) const;
  bool has_class(std::string_view name) const;

  //! Child elements, in document order.
  std::vector<HtmlElement> children() const;
  //! Every element below this one matching the selector, in document order.
  std::vector<HtmlElement> select(std::string_view selector) const;
  std::optional<HtmlElement> select_first(std::string_view selector) const;

  //! The text nodes below this element, in document order, as written.
  std::vector<std::string> text_pieces() const;
  //! All text below this element, joined as written.
  std::string text() const;

  bool operator==(const HtmlElement& other) const { return node_ == other.node_; }

 private:
  const GumboInternalNode* node_;
};

//! An HTML5 document parsed from the bytes of a reply.
class HtmlDocument {
 public:
  //! Finds the encoding (byte-order mark, then the document's <meta> declaration, else
  //! UTF-8), converts the bytes to UTF-8 and parses them with the HTML5 algorithm.
  explicit HtmlDocument(std::string_view bytes);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  HtmlElement root() const;
  std::vector<HtmlElement> select(std::string_view selector) const { return root().select(selector); }
  std::optional<HtmlElement> select_first(std::string_view selector) const {
    return root().select_first(selector);
  }
  //! The encoding the bytes were read in ("UTF-8", "GB18030", …).
  const std::string& encoding() const { return encoding_; }

 private:
  std::string utf8_;
  std::string encoding_;
  GumboInternalOutput* output_;
};

//! The encoding of an HTML document's bytes: byte-order mark, then the first <meta charset>
//! or <meta http-equiv="Content-Type" content="…charset=…"> in the first 1024 bytes, else
//! "UTF-8". GBK and GB2312 are read as their superset GB18030.
std::string sniff_html_encoding(std::string_view bytes);

//! `bytes` converted from `encoding` to UTF-8; characters that do not convert become U+FFFD.
std::string to_utf8(std::string_view bytes, const std::string& encoding);

//! `text` without Unicode white space at both ends (no-break and ideographic spaces included).
std::string strip_unicode_space(std::string_view text);

}  // namespace tavrix
