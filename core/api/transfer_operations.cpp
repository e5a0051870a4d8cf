// Lists out as CSV and in from CSV; notes out and in as Markdown files. The page passes file
// contents (base64, so that any encoding arrives as it was) and saves what it gets through
// the window's downloads; the command line passes paths.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "api/api.h"
#include "api/validator.h"
#include "base/error.h"
#include "transfer/markdown_notes.h"
#include "transfer/transfer.h"

namespace tavrix {
namespace {

std::string decode_base64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    auto v = alphabet.find(c);
    if (v == std::string::npos) throw ValueError("文件内容不是 base64 编码");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  if (!in || !(buffer << in.rdbuf())) throw ValueError("无法读取文件: " + path);
  return buffer.str();
}

// A new file of the user's alone; an existing file is never overwritten.
void write_new_file(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw ValueError(errno == EEXIST ? "文件已存在: " + path : "无法写入文件: " + path);
  }
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      ::close(fd);
      throw ValueError("无法写入文件: " + path);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

// A file argument: a path (the command line) or {"文件名": name, "base64": content} (the page).
MarkdownFile file_argument(const Json& value, std::string_view name) {
  if (value.is_string()) {
    std::string path = value.get<std::string>();
    return {std::filesystem::path(path).filename().string(), read_whole_file(path)};
  }
  if (value.is_object() && value.contains("base64") && value["base64"].is_string()) {
    std::string file_name = value.value("文件名", std::string());
    return {file_name, decode_base64(value["base64"].get<std::string>())};
  }
  throw ValueError("参数 " + std::string(name) + " 应为文件路径或 {\"文件名\", \"base64\"}");
}

Json verdicts_json(const CsvImport& result) {
  Json rows = Json::array();
  for (const auto& row : result.rows) {
    rows.push_back(Json{{"行号", row.line}, {"问题", row.problem}, {"字段", row.fields}});
  }
  return Json{{"行", std::move(rows)}, {"写入行数", result.written}};
}

}  // namespace

void Api::register_transfer_operations(OperationTable& t) {
  t.add("export_csv", 5, &Api::export_csv);
  t.add("import_csv", 3, &Api::import_csv);
  t.add("export_notes_markdown", 2, &Api::export_notes_markdown);
  t.add("import_notes_markdown", 1, &Api::import_notes_markdown);
}

// export_csv(list, index_code, start_date, end_date, path): with a path the file is written
// there, otherwise the content comes back for the page to save.
Response Api::export_csv(const Args& args) {
  return guarded("导出CSV失败：", [&] {
    CsvList list = csv_list(args.text(0, "list"));
    auto code = args.optional_text(1, "index_code");
    // Only an index's history is read over a range (start_date required, end_date optional).
    DateRange range{Date{}, std::nullopt};
    if (list == CsvList::IndexHistory) range = date_range(args, 2);
    auto path = args.optional_text(4, "path");
    CsvFile file = tavrix::export_csv(repository_, list, code, range);
    Json data{{"文件名", file.file_name}, {"行数", file.rows}};
    if (path && !path->empty()) {
      write_new_file(*path, file.content);
      data["路径"] = *path;
    } else {
      data["内容"] = file.content;
    }
    return _success_response("导出成功，共 " + std::to_string(file.rows) + " 行", data);
  });
}

// import_csv(list, file, apply): a preview of every row's verdict unless `apply`; with `apply`
// every row must be good, else nothing is written.
Response Api::import_csv(const Args& args) {
  return guarded("导入CSV失败：", [&] {
    CsvList list = csv_list(args.text(0, "list"));
    MarkdownFile file = file_argument(args.at(1), "file");
    bool apply = args.optional_boolean(2, "apply").value_or(false);
    CsvImport result = tavrix::import_csv(repository_, list, file.content, apply);
    if (!apply) {
      // A preview answers every row's verdict, good or bad, for the page to show.
      std::string text = result.all_good()
                             ? "预览：全部 " + std::to_string(result.rows.size()) + " 行可以导入"
                             : "预览：有问题的行，修改后才能导入\n" + result.problems();
      return _success_response(text, verdicts_json(result));
    }
    if (!result.all_good()) {
      return _error_response("导入CSV失败：有问题的行，未写入任何数据\n" + result.problems());
    }
    return _success_response("导入成功，共 " + std::to_string(result.written) + " 行",
                             verdicts_json(result));
  });
}

// export_notes_markdown(ids, dir): every note without ids; with a folder the files are written
// there, otherwise their contents come back.
Response Api::export_notes_markdown(const Args& args) {
  return guarded("导出笔记失败：", [&] {
    std::vector<std::int64_t> ids;
    if (args.given(0)) {
      const Json& list = args.array(0, "note_ids");
      for (const auto& id : list) ids.push_back(validate_note_id(id));
    }
    auto dir = args.optional_text(1, "dir");
    Json files = Json::array();
    for (const auto& file : notes_as_markdown(repository_, ids)) {
      if (dir && !dir->empty()) {
        std::string path = (std::filesystem::path(*dir) / file.file_name).string();
        write_new_file(path, file.content);
        files.push_back(Json{{"文件名", file.file_name}, {"路径", path}});
      } else {
        files.push_back(Json{{"文件名", file.file_name}, {"内容", file.content}});
      }
    }
    return _success_response("导出笔记成功，共 " + std::to_string(files.size()) + " 篇", files);
  });
}

// import_notes_markdown(files): paths or {"文件名", "base64"} objects; all or none are stored.
Response Api::import_notes_markdown(const Args& args) {
  return guarded("导入笔记失败：", [&] {
    std::vector<MarkdownFile> files;
    for (const auto& value : args.array(0, "files")) files.push_back(file_argument(value, "files"));
    auto notes = import_markdown(repository_, files);
    Json data = Json::array();
    for (const auto& note : notes) data.push_back(note.model_dump());
    return _success_response("导入笔记成功，共 " + std::to_string(notes.size()) + " 篇", data);
  });
}

}  // namespace tavrix
