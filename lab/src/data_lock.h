#pragma once
// One korva-lab per data folder: a second would take the same name at the
// broker and the two would knock each other off it, turn by turn.
#include <filesystem>
#include <string>

namespace korva::lab {

class DataLock {
  public:
    // Takes the folder's lock; throws std::runtime_error naming the folder
    // (and the holder's process id when it is known) when another has it.
    explicit DataLock(const std::filesystem::path& folder);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace korva::lab
