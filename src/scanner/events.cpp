#include "scanner/events.h"

#include "scanner/text.h"

namespace quarrow::scanner {

nlohmann::json Event::to_json() const {
  // nlohmann::json stores objects in a std::map, so the keys come out in
  // byte order whatever order they are set in here.
  nlohmann::json j = nlohmann::json::object();
  if (const auto* s = std::get_if<Start>(&v)) {
    j["t"] = "start";
    j["epoch"] = s->epoch;
    j["path"] = lossy_utf8(s->path);  // a path from the disk may be any bytes
  } else if (const auto* p = std::get_if<Progress>(&v)) {
    j["t"] = "progress";
    j["epoch"] = p->epoch;
    j["cur"] = lossy_utf8(p->cur);
    j["bytes"] = p->bytes;
    j["disk"] = p->disk;
    j["files"] = p->files;
    j["dirs"] = p->dirs;
    j["done_dirs"] = p->done_dirs;
    j["total_dirs"] = p->total_dirs;
  } else {
    const auto& d = std::get<Done>(v);
    j["t"] = d.cancelled ? "cancel" : "done";
    j["epoch"] = d.epoch;
    j["bytes"] = d.bytes;
    j["disk"] = d.disk;
    j["files"] = d.files;
    j["dirs"] = d.dirs;
    j["elapsed_ms"] = d.elapsed_ms;
    j["unreadable"] = d.unreadable;
    j["mounts"] = d.mounts;
  }
  return j;
}

}  // namespace quarrow::scanner
