// The reads of notes that go beyond their ID: the built-in notes are addressed by title.
#include "repository/repository.h"

namespace tavrix {

std::optional<Note> Repository::note_by_title(const std::string& title) {
  return find_first<Note>({eq("标题", title)});
}

}  // namespace tavrix
