// A protocol line as quarrow-host reads it: a request or a refusal, then the
// argument decoder every command uses, then the reply line written back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "fuzz_check.h"
#include "host/request.h"

namespace {

// The reply as the host writes it: ordered keys, invalid UTF-8 replaced.
void write_reply(const nlohmann::json& id, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json line;
  line["id"] = id;
  line["ok"] = false;
  line["error"] = value;
  auto text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  FUZZ_CHECK(!text.empty() && text.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto read = quarrow::host::read_request(line);
  if (read.blank) {
    FUZZ_CHECK(!read.request && !read.refusal);
    return 0;
  }
  FUZZ_CHECK(read.request.has_value() != read.refusal.has_value());
  if (read.refusal) {
    FUZZ_CHECK(read.refusal->id.is_null() || read.refusal->id.is_number());
    FUZZ_CHECK(!read.refusal->error.empty());
    write_reply(read.refusal->id, read.refusal->error);
    return 0;
  }
  const auto& req = *read.request;
  FUZZ_CHECK(req.id.is_number());
  // Every key and type the command table reads; a bad one is an ArgError,
  // which the dispatcher turns into the call's rejection.
  try {
    quarrow::commands::ArgReader a(req.cmd, req.args);
    auto attempt = [](auto read_one) {
      try {
        read_one();
      } catch (const quarrow::commands::ArgError& e) {
        FUZZ_CHECK(*e.what() != '\0');
      }
    };
    attempt([&] { (void)a.str("path"); });
    attempt([&] { (void)a.str("msg"); });
    attempt([&] { (void)a.u64("epoch"); });
    attempt([&] { (void)a.u32("idx"); });
    attempt([&] { (void)a.opt_u32("cap"); });
    attempt([&] { (void)a.boolean("paused"); });
    attempt([&] { (void)a.number("height"); });
    attempt([&] { write_reply(req.id, nlohmann::ordered_json(a.any("stats"))); });
  } catch (const quarrow::commands::ArgError& e) {
    write_reply(req.id, e.what());
  }
  return 0;
}
