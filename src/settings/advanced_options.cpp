/*
 * Holds the advanced options in one constant table and finds an entry by key, ignoring case:
 * AdvancedOptionIndex returns the first match or -1, and FindAdvancedOption turns that index into
 * a pointer into the table.
 */
#include "settings/advanced_options.h"

#include <iterator>

#include "util/text.h"

namespace kestrava {

namespace {

// Entry order is both the dialog's order and the index AdvancedOptionIndex returns, so inserting
// an entry shifts every later index.
constexpr AdvancedOption kOptions[] = {
    {"Massenloeschung", AdvancedKind::Flag, "0", "Massenlöschung ohne Rückfrage erlauben"},
    {"LinksFolgen", AdvancedKind::Flag, "0", "Symbolischen Verknüpfungen auch außerhalb des Ordners folgen"},
    {"OrdnerAnlegen", AdvancedKind::Flag, "1", "Fehlende Ordner auf dem Server anlegen"},
    {"Zwischennamen", AdvancedKind::Flag, "1", "Dateien erst unter Zwischennamen hochladen"},
    // A server that the system cannot verify (TLS, SFTP) is trusted only with this fingerprint.
    {"Fingerabdruck", AdvancedKind::Text, "",
     "Fingerabdruck des vertrauten Servers (TLS: SHA-256 in Hex, SFTP: SHA256:…)"},
};

}  // namespace

std::span<const AdvancedOption> AdvancedOptions() { return kOptions; }

int AdvancedOptionIndex(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    if (EqualsIgnoreCase(kOptions[i].key, std::string(key))) return static_cast<int>(i);
  }
  return -1;
}

const AdvancedOption* FindAdvancedOption(std::string_view key) {
  const int index = AdvancedOptionIndex(key);
  return index < 0 ? nullptr : &kOptions[index];
}

}  // namespace kestrava
