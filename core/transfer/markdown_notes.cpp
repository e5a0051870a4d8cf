/*
 * Converts between stored notes and Markdown files, in both directions. Export loads the chosen
 * notes first and then names them one by one, with a shared list of taken names that keeps the
 * files apart. Import builds and checks a note for every file before a single save, so a bad file
 * stops the import before the repository is touched. Lengths are counted in UTF-8 characters, not
 * bytes.
 */
#include "transfer/markdown_notes.h"

#include <algorithm>

#include "api/schema.h"
#include "base/error.h"
#include "transfer/csv.h"

namespace tavrix {
namespace {

constexpr size_t MAX_NAME_CHARACTERS = 100;
constexpr size_t MAX_TITLE_CHARACTERS = 255;

// The UTF-8 characters of `text`, each as its bytes.
std::vector<std::string> characters_of(const std::string& text) {
  std::vector<std::string> out;
  for (unsigned char c : text) {
    // A continuation byte (10xxxxxx) joins the character before it. Working on whole characters
    // lets markdown_file_name shorten a title without cutting one in half.
    if ((c & 0xC0) == 0x80 && !out.empty()) {
      out.back() += static_cast<char>(c);
    } else {
      out.emplace_back(1, static_cast<char>(c));
    }
  }
  return out;
}

// The built-in notes the program keeps under fixed titles are not the user's notes.
bool builtin(const Note& note) {
  return is_builtin_note_title(note.title.value_or(""));
}

}  // namespace

std::string markdown_file_name(const std::string& title, std::vector<std::string>& taken) {
  auto chars = characters_of(title);
  for (auto& ch : chars) {
    unsigned char c = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1 && (c < 0x20 || c == 0x7F ||
                           std::string_view("/\\:*?\"<>|").find(ch[0]) != std::string_view::npos)) {
      ch = "_";
    }
  }
  // Trimming follows the replacement, so a "_" made from a refused character at either end stays.
  // The title " a/b. " gives "a_b.md".
  auto blank = [](const std::string& ch) { return ch == " " || ch == "." || ch == "\t"; };
  while (!chars.empty() && blank(chars.front())) chars.erase(chars.begin());
  while (!chars.empty() && blank(chars.back())) chars.pop_back();
  if (chars.size() > MAX_NAME_CHARACTERS) chars.resize(MAX_NAME_CHARACTERS);
  std::string stem;
  for (const auto& ch : chars) stem += ch;
  if (stem.empty()) stem = "笔记";
  std::string name = stem + ".md";
  // Counts up from 2 until the name is free: with "a.md" and "a (2).md" taken, the next "a"
  // becomes "a (3).md".
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
    name = stem + " (" + std::to_string(n) + ").md";
  }
  taken.push_back(name);
  return name;
}

std::vector<MarkdownFile> notes_as_markdown(Repository& repository,
                                            const std::vector<std::int64_t>& ids) {
  std::vector<Note> notes;
  // Only this branch filters out built-in notes and sorts. Notes asked for by ID come in the order
  // of ids, and the first unknown ID ends the export.
  if (ids.empty()) {
    notes = repository.find<Note>();
    std::erase_if(notes, builtin);
    std::sort(notes.begin(), notes.end(),
              [](const Note& a, const Note& b) { return *a.id < *b.id; });
  } else {
    for (std::int64_t id : ids) {
      auto note = repository.find_by_id<Note>(id);
      if (!note) throw ValueError("未找到ID为 " + std::to_string(id) + " 的笔记");
      notes.push_back(std::move(*note));
    }
  }
  std::vector<std::string> taken;
  std::vector<MarkdownFile> out;
  for (const Note& note : notes) {
    out.push_back({markdown_file_name(note.title.value_or(""), taken), note.content.value_or("")});
  }
  return out;
}

std::vector<Note> import_markdown(Repository& repository, const std::vector<MarkdownFile>& files) {
  std::vector<Note> notes;
  for (const auto& file : files) {
    std::string title = file.file_name;
    // At most one extension is removed, so "a.md.md" becomes the title "a.md". A file named just
    // ".md" leaves an empty title and is refused below.
    for (std::string_view ext : {".md", ".markdown", ".MD"}) {
      if (title.ends_with(ext)) {
        title.resize(title.size() - ext.size());
        break;
      }
    }
    if (title.empty()) throw ValueError("文件 " + file.file_name + " 的名称不能作标题");
    if (characters_of(title).size() > MAX_TITLE_CHARACTERS) {
      throw ValueError("文件 " + file.file_name + " 的名称超过 255 个字符，不能作标题");
    }
    Note note;
    note.title = title;
    try {
      note.content = decode_text(file.content);
    } catch (const ValueError& e) {
      // decode_text does not know which file it reads, so its error is thrown again with the file
      // name in front.
      throw ValueError("文件 " + file.file_name + "：" + e.what());
    }
    notes.push_back(std::move(note));
  }
  return repository.save_entities(notes);
}

}  // namespace tavrix
