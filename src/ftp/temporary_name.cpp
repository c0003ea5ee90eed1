/*
 * Formats temporary upload names from the process id, a random salt fixed per object, and a
 * per-object counter.
 */
#include "ftp/temporary_name.h"

#include <unistd.h>

#include <cstdio>
#include <random>

namespace kestrava {

TemporaryNames::TemporaryNames() : salt_(std::random_device{}()) {}

std::string TemporaryNames::Next() {
  char name[64];
  std::snprintf(name, sizeof name, ".kestrava-%x-%x-%lu.tmp", static_cast<unsigned>(::getpid()), salt_, ++uploads_);
  return name;
}

}  // namespace kestrava
