// Notes: the user's markdown notes and the built-in notes addressed by title.
#include "api/api.h"
#include "api/schema.h"
#include "api/validator.h"
#include "repository/repository.h"
#include "util/china_time.h"

namespace tavrix {
namespace {

std::string no_note_with_id(std::int64_t id) {
  return "未找到ID为 " + std::to_string(id) + " 的笔记";
}

std::string no_note_with_title(const std::string& title) {
  return "未找到标题为 '" + title + "' 的笔记";
}

}  // namespace

// The number is each operation's argument count, matching the positions its handler reads:
// update_note is registered with 3 and reads id, title and content at 0, 1 and 2.
void Api::register_note_operations(OperationTable& t) {
  t.add("get_note_list", 0, &Api::get_note_list);
  t.add("create_note", 2, &Api::create_note);
  t.add("update_note", 3, &Api::update_note);
  t.add("update_note_by_title", 2, &Api::update_note_by_title);
  t.add("get_note_by_title", 1, &Api::get_note_by_title);
  t.add("get_note", 1, &Api::get_note);
  t.add("delete_note", 1, &Api::delete_note);
}

Response Api::get_note_list(const Args&) {
  return guarded("获取笔记列表失败：", [&] {
    auto notes = repository_.find<Note>();
    // The filter runs on the loaded list. A note without a title is tested as "", which lacks the
    // prefix, so it stays listed, while "BUILTIN_NOTE_MACRO_DATA" is dropped.
    std::erase_if(notes, [](const Note& n) { return is_builtin_note_title(n.title.value_or("")); });
    return _success_response("获取笔记列表成功", model_dump_list(notes));
  });
}

Response Api::create_note(const Args& args) {
  return guarded("创建笔记失败：", [&] {
    Note note;
    note.title = validate_note_title(args.at(0));
    note.content = args.optional_text(1, "content");
    // The reply dumps what save_entity returns, not the local note.
    return _success_response("创建笔记成功", repository_.save_entity(note).model_dump());
  });
}

// The reply is the note as just updated, not as read back: its 更新日期 still carries its zone.
Response Api::update_note(const Args& args) {
  return guarded("更新笔记失败：", [&] {
    std::int64_t id = validate_note_id(args.at(0));
    auto title = args.optional_text(1, "title");
    auto content = args.optional_text(2, "content");
    auto note = repository_.find_by_id<Note>(id);
    if (!note) return _error_response(no_note_with_id(id));
    // A missing or empty title keeps the stored one, and only a title that is really given gets
    // validated.
    if (title && !title->empty()) note->title = validate_note_title(*title);
    // Empty content counts as not given, so this operation cannot blank a note;
    // update_note_by_title can.
    if (content && !content->empty()) note->content = std::move(content);
    // Stamped even when neither title nor content was given.
    note->updated_time = cst_now(environment_.clock());
    repository_.save_entity(*note);
    return _success_response("更新笔记成功", note->model_dump());
  });
}

Response Api::update_note_by_title(const Args& args) {
  return guarded("更新笔记失败：", [&] {
    std::string title = validate_note_title(args.at(0));
    auto content = args.optional_text(1, "content");
    auto note = repository_.note_by_title(title);
    // An unknown title is an error and creates nothing, so a built-in note must first be made
    // through create_note before it can be updated here.
    if (!note) return _error_response(no_note_with_title(title));
    // Assigned without a check, unlike in update_note: empty or missing content replaces what was
    // stored.
    note->content = std::move(content);
    note->updated_time = cst_now(environment_.clock());
    repository_.save_entity(*note);
    return _success_response("更新笔记成功");
  });
}

Response Api::get_note_by_title(const Args& args) {
  return guarded("获取笔记失败：", [&] {
    std::string title = validate_note_title(args.at(0));
    // Built-in notes, which get_note_list leaves out, can be read this way.
    auto note = repository_.note_by_title(title);
    if (!note) return _error_response(no_note_with_title(title));
    return _success_response("获取笔记成功", note->model_dump());
  });
}

Response Api::get_note(const Args& args) {
  return guarded("获取笔记失败：", [&] {
    std::int64_t id = validate_note_id(args.at(0));
    auto note = repository_.find_by_id<Note>(id);
    if (!note) return _error_response(no_note_with_id(id));
    return _success_response("获取笔记成功", note->model_dump());
  });
}

Response Api::delete_note(const Args& args) {
  return guarded("删除笔记失败：", [&] {
    std::int64_t id = validate_note_id(args.at(0));
    auto note = repository_.find_by_id<Note>(id);
    // Looking the note up first makes an unknown id an error answer, so deleting the same id twice
    // succeeds once and then reports it as not found.
    if (!note) return _error_response(no_note_with_id(id));
    repository_.delete_entity(*note);
    return _success_response("删除笔记成功");
  });
}

}  // namespace tavrix
