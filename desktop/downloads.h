#pragma once

#include <QString>

namespace tavrix::desktop {

//! The longest file name, in bytes of UTF-8, that safe_file_name gives: room is left for a
//! " (12)" suffix below the usual limit of 255.
constexpr int MAX_FILE_NAME_BYTES = 200;

//! A name a download may be saved under, made from the name a page or server suggested. Path
//! separators, control and invisible formatting characters (direction overrides among them)
//! and the characters other systems reserve (<>:"|?*) become "_"; leading dots and spaces and
//! trailing dots and spaces are dropped; a longer name is cut to MAX_FILE_NAME_BYTES, keeping
//! its extension. A name with nothing left becomes "下载".
QString safe_file_name(const QString& suggested);

//! The first of `name`, "stem (1).ext", "stem (2).ext", … that nothing in the folder `dir`
//! is called (a dangling link counts as there), creating nothing: the name a save dialog
//! offers. `name` itself when none is free.
QString free_file_name(const QString& dir, const QString& name);

//! Creates `name` in the folder `dir` as a new empty file, or else the first of "stem (1).ext",
//! "stem (2).ext", … that does not exist yet, and gives the name created. An existing file or
//! link is never opened, so whatever is then written there overwrites nothing of the user's.
//! Throws Error when the folder cannot be written or no name is free.
QString reserve_new_file(const QString& dir, const QString& name);

}  // namespace tavrix::desktop
