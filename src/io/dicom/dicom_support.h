#pragma once
// Small helpers over DCMTK shared by the DICOM index, conversion and writer: quiet
// set-up with the decoders registered, reading attribute values, and the transfer
// syntaxes we can decode. Only the DICOM module's own sources include this header.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::dicom {

// Silences DCMTK's logger and registers the RLE, JPEG and JPEG-LS decoders and
// encoders (once per process; safe from any thread).
void initialiseToolkit();

// True when the file starts like a DICOM file: "DICM" after the 128-byte preamble, or a
// raw little-endian dataset beginning with a group 0008 element.
bool looksLikeDicom(const std::string& path);

// Whether the toolkit may read this file: false for a deflated dataset in which an
// element or item claims more bytes than the inflated stream holds (the toolkit cannot
// check that in a compressed stream and would allocate what the length claims). Files
// in any other transfer syntax pass.
bool deflatedDatasetIsSound(const std::string& path);

// Attribute value `index` as text with surrounding spaces removed; empty when missing.
// `deep` also searches inside sequences (functional groups of enhanced images).
std::string text(DcmItem& item, const DcmTagKey& tag, unsigned long index = 0, bool deep = false);
// Every value of a multi-valued attribute (backslash-separated), trimmed.
std::vector<std::string> texts(DcmItem& item, const DcmTagKey& tag, bool deep = false);
std::optional<double> number(DcmItem& item, const DcmTagKey& tag, unsigned long index = 0, bool deep = false);
std::optional<long> integer(DcmItem& item, const DcmTagKey& tag, unsigned long index = 0, bool deep = false);
// Numbers of a multi-valued DS attribute; empty unless exactly `count` values parse.
std::vector<double> numbers(DcmItem& item, const DcmTagKey& tag, std::size_t count, bool deep = false);

// The first item of a sequence, or null.
DcmItem* firstItem(DcmItem& item, const DcmTagKey& sequence);

// "HHMMSS.ffffff" (or "HH:MM:SS") as seconds since midnight; -1 when unreadable.
double secondsOfDay(const std::string& time);

// Whether pixel data in this transfer syntax can be decoded, and the refusal message
// naming the syntax otherwise.
bool canDecode(E_TransferSyntax xfer);
std::string unsupportedSyntaxText(const std::string& uid);

// Trims spaces (and NULs) at both ends.
std::string trim(const std::string& s);

}  // namespace vorn::dicom
