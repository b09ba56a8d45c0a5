// Where the piece is: the texts of FileLocation, RecordsLocation, OrigWorkingDirectory,
// FileName and NetLocation, and the settings PathType and FileNameType. Folders come in the
// Windows form the platform shows, ending with "\". Here there are no network drives and no
// short names, so both settings read and keep their values but change no text.
#pragma once
#include <cstdint>
#include <string>

// Records the current folder as OrigWorkingDirectory (start-up, while the system variables are
// built).
void exec_save_orig_directory();
std::string exec_orig_directory();
// The folder of the learner's records file, else the records folder.
std::string exec_records_location();
// The running piece's file name with extension; "[Untitled]" for a piece without a file.
std::string exec_file_name();
// An assigned value, else the piece's option.
int32_t exec_path_type();
int32_t exec_filename_type();

// Binds the variables above (the engine's system variables).
void file_locations_bind_system_variables();
// On: records the start-up folder if none is yet (the engine may start after the variables'
// table was built); off: forgets it.
void file_locations_set_hooks(bool on);
