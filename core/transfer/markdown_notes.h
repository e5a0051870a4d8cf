#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repository/repository.h"

namespace tavrix {

//! A note as a Markdown file: the note's content as it is, under a name made from its title.
struct MarkdownFile {
  std::string file_name;
  std::string content;
};

//! A file name for a note titled `title`: characters that file systems refuse or treat
//! specially (/ \ : * ? " < > | and control characters) become "_", blanks and dots at the
//! ends go, at most 100 characters, "笔记" when nothing is left, then ".md". A name already in
//! `taken` gets " (2)", " (3)", … before the extension; the name given is added to `taken`.
std::string markdown_file_name(const std::string& title, std::vector<std::string>& taken);

//! The notes with these IDs (every note when `ids` is empty; the built-in notes are left out),
//! by ID, as Markdown files with distinct names. ValueError "未找到ID为 {id} 的笔记".
std::vector<MarkdownFile> notes_as_markdown(Repository& repository,
                                            const std::vector<std::int64_t>& ids);

//! Stores each file as a new note, in one transaction: the title is the file name without its
//! ".md" (or ".markdown"), the content the text (UTF-8 or GB18030, decode_text). Throws
//! ValueError naming the file for an empty title or one longer than the 标题 column holds;
//! then nothing is stored.
std::vector<Note> import_markdown(Repository& repository, const std::vector<MarkdownFile>& files);

}  // namespace tavrix
