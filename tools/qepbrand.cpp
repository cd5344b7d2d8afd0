// qepbrand: the installer's tool for the customisation block. "write" copies a console
// program file and appends a block with the relay servers, ports, accent colours, link,
// logo and an optional operator list; "read" shows the block of a program file in
// readable form. Both use the console's own definition of the block.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/customisation_block.h"

namespace {

// Reads in binary mode so bitmap and list bytes pass through unchanged; an open failure throws,
// and main reports it with exit code 2.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw qep::SystemError("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Base 0 lets stoul accept hex with 0x, octal with a leading 0, or decimal, so "0xEA8500" gives
// 15369472; stoul throws when there are no digits or the value is out of range, and the catch
// turns that into used = 0 so the single check below reports every bad form the same way.
std::uint32_t ParseColour(const std::string& text) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  // Rejects empty text, trailing characters ("0xEA85zz" stops after 6 of its 8 characters) and
  // values above 32 bits where unsigned long is wider.
  if (text.empty() || used != text.size() || value > 0xFFFFFFFFul)
    throw qep::FormatError("colour \"" + text + "\" is not a 32-bit value such as 0xEA8500");
  return static_cast<std::uint32_t>(value);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  // Pads to at least six hex digits, so 0xFF prints as 0x0000FF; larger values keep all their
  // digits, and the 16-byte buffer holds "0x" plus eight digits.
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

// Turns carriage returns and line feeds into \r and \n so a multi-line operator list prints on one
// line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The logo is shown only by its size, and an empty logo or operator list prints as none.
void PrintRecord(const qep::CustomisationRecord& r, std::ostream& out) {
  out << "primary server:     " << r.primaryServer << "\n"
      << "alternative server: " << r.alternativeServer << "\n"
      << "HTTP port:          " << r.httpPort << "\n"
      << "fast port:          " << r.fastPort << "\n"
      << "border colour:      " << Hex(r.selectedBorderColour) << "\n"
      << "fill colour:        " << Hex(r.selectedFillColour) << "\n"
      << "panel colour:       " << Hex(r.panelColour) << "\n"
      << "link caption:       " << r.linkCaption << "\n"
      << "link target:        " << r.linkTarget << "\n"
      << "logo:               "
      << (r.logo.empty() ? std::string("none") : std::to_string(r.logo.size()) + " bytes bitmap") << "\n"
      << "operator list:      " << (r.operatorList.empty() ? std::string("none") : Escaped(r.operatorList))
      << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes and reads the customisation block of a console program file"};
  app.require_subcommand(1);

  // The port defaults are set before the options are declared, so capture_default_str shows them
  // in help and they stay in effect when the option is omitted.
  qep::CustomisationRecord record;
  record.httpPort = "80";
  record.fastPort = "443";
  std::string program, output, logoFile, operatorFile;
  // Colours are held as text and converted only after parsing, so a bad value is reported as a
  // FormatError rather than a parser error.
  std::string border = "0xEA8500", fill = "0xFFEACC", panel = "0xF4EEED";
  CLI::App* write = app.add_subcommand("write", "write a block into a copy of a program file");
  write->add_option("program", program, "console program file to copy")->required()->check(CLI::ExistingFile);
  write->add_option("-o,--output", output, "branded copy to write")->required();
  write->add_option("--server", record.primaryServer, "primary relay server address")->required();
  write->add_option("--alternative-server", record.alternativeServer, "alternative relay server address");
  write->add_option("--http-port", record.httpPort, "HTTP port")->capture_default_str();
  write->add_option("--fast-port", record.fastPort, "fast port")->capture_default_str();
  write->add_option("--border-colour", border, "first accent colour (Windows order 0xBBGGRR)")
      ->capture_default_str();
  write->add_option("--fill-colour", fill, "second accent colour")->capture_default_str();
  write->add_option("--panel-colour", panel, "third accent colour")->capture_default_str();
  write->add_option("--link-caption", record.linkCaption, "caption of the operator's link");
  write->add_option("--link-target", record.linkTarget, "target of the operator's link");
  write->add_option("--logo", logoFile, "logo, a Windows bitmap file of at most 65536 bytes")
      ->check(CLI::ExistingFile);
  write->add_option("--operators", operatorFile, "operator list file: one \"name\" or \"name@code\" a line")
      ->check(CLI::ExistingFile);

  std::string readProgram, saveLogo;
  CLI::App* read = app.add_subcommand("read", "show the block of a program file");
  read->add_option("program", readProgram, "program file")->required()->check(CLI::ExistingFile);
  read->add_option("--save-logo", saveLogo, "write the logo bitmap to this file");

  // On --help or a parse error, CLI11_PARSE returns from main with the parser's exit code before
  // any file is touched.
  CLI11_PARSE(app, argc, argv);

  try {
    // Because require_subcommand(1) demands exactly one subcommand, reaching the code after this
    // branch means read was chosen.
    if (*write) {
      record.selectedBorderColour = ParseColour(border);
      record.selectedFillColour = ParseColour(fill);
      record.panelColour = ParseColour(panel);
      if (!logoFile.empty()) record.logo = ReadWholeFile(logoFile);
      if (!operatorFile.empty()) record.operatorList = ReadWholeFile(operatorFile);
      // The record is encoded into a block first, and that block goes with both paths to
      // WriteCustomisedProgram.
      qep::WriteCustomisedProgram(program, output, qep::EncodeCustomisationBlock(record));
      std::cout << "wrote " << output << "\n";
      return 0;
    }
    qep::MemoryStream block;
    qep::ReadCustomisationBlock(readProgram, block);
    // A block of size zero means the file has no block; exit code 3 keeps this case apart from
    // errors (2) and success (0).
    if (block.Size() == 0) {
      std::cout << readProgram << ": no customisation block\n";
      return 3;
    }
    qep::CustomisationRecord found = qep::DecodeCustomisationBlock(block);
    PrintRecord(found, std::cout);
    // The logo is written only when --save-logo was given and the decoded record actually contains
    // one.
    if (!saveLogo.empty() && !found.logo.empty()) {
      std::ofstream(saveLogo, std::ios::binary)
          .write(found.logo.data(), static_cast<std::streamsize>(found.logo.size()));
    }
    return 0;
  } catch (const std::exception& e) {
    // Failures from file reads, colour parsing and the block functions all end here with exit code
    // 2.
    std::cerr << "qepbrand: " << e.what() << "\n";
    return 2;
  }
}
