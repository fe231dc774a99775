// How the desktop commands reach the outside world: starting a program,
// asking the file manager to show an item, the programs registered to open
// folders, and desktop notifications. Behind an interface so tests see
// exactly what would be started, without starting anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quarrow::commands {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Starts argv[0] (looked up on PATH) with the given arguments, directly,
  // never through a shell, and does not wait for it. The system error text
  // when it could not be started.
  virtual Result<void> spawn(const std::vector<std::string>& argv) = 0;

  // Asks the desktop's file manager to show `uri` with the item selected.
  // False when no file manager answered.
  virtual bool show_item(const std::string& uri) = 0;

  // Asks the desktop's file manager to open the folder `uri`. False when no
  // file manager answered.
  virtual bool show_folder(const std::string& uri) = 0;

  // A program registered to open folders: its desktop entry's id
  // ("org.gnome.Nautilus.desktop") and the program it runs, as written there.
  struct FolderApp {
    std::string id;
    std::string executable;
    bool operator==(const FolderApp&) const = default;
  };

  // The programs that open folders (inode/directory) on this desktop: the
  // user's default first, then every other one registered for folders.
  virtual std::vector<FolderApp> folder_apps() = 0;

  // Starts the program of desktop entry `id` on `uri`, without waiting for
  // it. The reason when it could not be started.
  virtual Result<void> open_with(const std::string& id, const std::string& uri) = 0;

  // Shows a desktop notification from Quarrow. False when no notification
  // service took it.
  virtual bool notify(const std::string& summary, const std::string& body) = 0;
};

// The platform's real launcher.
std::shared_ptr<Launcher> system_launcher();

}  // namespace quarrow::commands
