/*
 * Answers the file-transfer commands for one session. The id, part index and announcement are
 * checked first. The room registry then runs the session's transfer through a callback, and its
 * result becomes the answer. Successful text answers are enciphered to hex, errors are plain text,
 * and any session the registry does not know gets 404.
 */
#include "relay/file_transfer_commands.h"

#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "relay/file_transfer.h"

namespace qep::relay {

namespace {

using protocol::kMaxSessionIdLength;

RelayResponse Text(std::string_view plain) { return {200, "text/plain", qep::EncryptToHex(plain)}; }
RelayResponse Error(int status, std::string_view why) {
  return {status, "text/plain", std::string(why) + "\n"};
}
// 0 stands for yes and 1 for no, so Flag(true) sends 0.
RelayResponse Flag(bool zero) { return Text(zero ? "0" : "1"); }

}  // namespace

RelayResponse AnswerFileTransfer(RoomRegistry& rooms, const RelayPath& path, std::string& body) {
  const std::string& id = path.first;
  // Empty or overlong ids are refused before the registry is asked, with the same answer an
  // unknown session gets.
  if (id.empty() || id.size() > kMaxSessionIdLength) return Error(404, "unknown session");
  const RelayResponse unknown = Error(404, "unknown session");

  // A request for files carries neither index nor announcement and touches no transfer, so it is
  // answered first.
  if (path.code == cmd::kRequestFiles) return rooms.RequestFiles(id) ? Text("0") : unknown;

  // The indexed commands carry the part's index as their second segment.
  std::optional<std::int64_t> index;
  // Parsing happens outside the registry, so a malformed segment gets 400 before any transfer
  // changes.
  if (path.code == cmd::kPostFilePartAt || path.code == cmd::kFetchFilePartAt) {
    if (path.segments.size() < 2) return Error(400, "part index expected");
    index = protocol::ParseFilePartIndex(path.segments[1]);
    if (!index) return Error(400, "malformed part index");
  }

  std::optional<FileAnnouncement> announcement;
  if (path.code == cmd::kAnnounceFile) {
    if (path.segments.size() < 2) return Error(400, "announcement SIZE|COUNT|MARKER|SIZE expected");
    announcement = protocol::ParseFileAnnouncement(path.segments[1]);
    if (!announcement) return Error(400, "malformed file announcement");
  }

  // True for the sender's commands in the table of file_transfer.h, and for the indexed window and
  // post; the fetches and the other receiver commands pass false.
  const bool outgoing = path.code == cmd::kAnnounceFile || path.code == cmd::kReceiverReady ||
                        path.code == cmd::kPostFilePart || path.code == cmd::kPartHandedOn ||
                        path.code == cmd::kFilesConfirmed || path.code == cmd::kFileWindow ||
                        path.code == cmd::kPostFilePartAt;
  // Stays 404 when the registry never calls back, and for any code the switch does not handle.
  RelayResponse answer = unknown;
  const bool known = rooms.WithFileTransfer(id, outgoing, [&](FileTransfer& transfer) {
    switch (path.code) {
      case cmd::kAnnounceFile:
        transfer.Announce(*announcement);
        answer = Text("0");
        break;
      case cmd::kReceiverReady:
        answer = Flag(transfer.ReceiverReady());
        break;
      case cmd::kPostFilePart:
        // The body is moved into the transfer; the caller should not rely on it afterwards.
        switch (transfer.PostPart(std::move(body))) {
          case PartOutcome::Stored:
          // A resent part gets the same empty success as a stored one, so the sender moves on
          // without the part being stored twice.
          case PartOutcome::Repeated:
            answer = {200, "text/plain", {}};
            break;
          case PartOutcome::NotReady:
            answer = Error(409, "no file part expected now");
            break;
          case PartOutcome::WrongSize:
            answer = Error(400, "file part of the wrong size");
            break;
          case PartOutcome::Full:
            answer = Error(503, "server full");
            break;
          // PostPart never yields these two outcomes; they are listed so every outcome has an
          // answer.
          case PartOutcome::Later:
          case PartOutcome::OutOfOrder:
            answer = Error(409, "no file part expected now");
            break;
        }
        break;
      case cmd::kFileWindow:
        answer = Text(protocol::FormatFileWindow(transfer.Window()));
        break;
      case cmd::kPostFilePartAt:
        switch (transfer.PostPartsAt(*index, std::move(body))) {
          case PartOutcome::Stored:
          case PartOutcome::Repeated:
            answer = Flag(true);
            break;
          // This is not an error: 1 tells the sender to post the same batch again once fetched
          // parts have freed room.
          case PartOutcome::Later:
          case PartOutcome::Full:
            answer = Flag(false);  // the same part may come again once parts have moved on
            break;
          case PartOutcome::NotReady:
          case PartOutcome::OutOfOrder:
            answer = Error(409, "this file part is not expected now");
            break;
          case PartOutcome::WrongSize:
            answer = Error(400, "file part of the wrong size");
            break;
        }
        break;
      case cmd::kFetchFilePartAt: {
        PartAt part = transfer.TakePartsAt(*index);
        switch (part.kind) {
          case PartAt::Kind::Part:
            answer = {200, "application/octet-stream", std::move(part.bytes)};
            break;
          case PartAt::Kind::NotYet:
            // An empty 200 body tells the receiver the next part has not arrived yet, unlike a
            // refusal.
            answer = {200, "application/octet-stream", {}};
            break;
          case PartAt::Kind::Refused:
            answer = Error(409, "this file part cannot be fetched");
            break;
        }
        break;
      }
      case cmd::kPartHandedOn:
        answer = Flag(transfer.PartHandedOn());
        break;
      case cmd::kFilesConfirmed:
        answer = Flag(transfer.Completed());
        break;
      case cmd::kReadAnnouncement: {
        const auto text = transfer.ReadAnnouncement();
        // -1 means there is no announcement to read, or the transfer is past its first part.
        answer = Text(text ? *text : std::string("-1"));
        break;
      }
      case cmd::kFilePartWaiting:
        answer = Flag(transfer.PartWaiting());
        break;
      case cmd::kFetchFilePart: {
        auto part = transfer.TakePart();
        // No part: a failure for the console, never an empty part it would keep.
        answer = part ? RelayResponse{200, "application/octet-stream", std::move(*part)}
                      : Error(409, "no file part waiting");
        break;
      }
      case cmd::kConfirmFiles:
        answer = Flag(transfer.Confirm());
        break;
      default:
        break;
    }
  });
  return known ? answer : unknown;
}

}  // namespace qep::relay
