// The screen snapshot a console hands its partner: a BMP file of the whole primary
// screen (8 bits per pixel with the fixed palette, or 5-6-5 for True Color), compressed
// as one zlib stream at the default level and enciphered whole; posted with command 3,
// fetched by the partner with command 4.
#pragma once

#include <string>

#include "platform/services/screen_capture.h"
#include "protocol/session_endpoint.h"
#include "support/memory_stream.h"

namespace qep {

// The enciphered payload of a captured frame.
MemoryStream BuildSnapshotPayload(const FrameView& frame, bool trueColor);

// Posts the payload to the endpoint's session (command 3) with a fresh request object.
// Returns why the relay did not store it (no answer, an HTTP error, an unknown session),
// empty when it did.
std::string PostScreenSnapshot(const SessionEndpoint& endpoint, const MemoryStream& payload);

// A BMP file of 32 bits per pixel (rows bottom-up) of 0x00RRGGBB pixels, rows top-down.
std::string Bmp32File(const std::uint32_t* pixels, int width, int height, std::size_t stride);

}  // namespace qep
