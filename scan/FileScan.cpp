#include "scan/FileScan.h"

#include <algorithm>
#include <cstring>

#include "scan/ChunkReader.h"
#include "scan/ExecutableName.h"
#include "scan/Matcher.h"
#include "scan/ReadAhead.h"

ScanControl::~ScanControl() = default;

namespace {

// The chunks of an open reader, searched until something is found and read to the end.
void ScanChunks(ChunkReader& reader, int32_t chunk, const SignatureMatcher& matcher, ScanControl& control,
                FileScanResult& result) {
    uint32_t count = static_cast<uint32_t>(chunk);
    while (count == static_cast<uint32_t>(chunk)) {
        if (control.StopRequested()) {
            result.code = FileScanResult::stopped;
            break;
        }
        if (reader.Read() == ChunkReader::Status::error) {
            // Not counted as progress: the chunk was not completed.
            result.code = FileScanResult::readError;
            result.osError = reader.ReadError();
            result.cause = CFileException::CauseFromErrno(result.osError);
            break;
        }
        count = reader.Count();
        if (count != 0 && result.category.empty()) {
            int32_t found = matcher.FindLast(reader.Data(), count);
            // A long record standing across the boundary with the previous chunk counts as
            // found in this chunk, where it ends: it competes with this chunk's finds. Any
            // other occurrence in the window lies wholly in this chunk (found above) or in the
            // previous one (which found nothing), so the window needs its search only where
            // some long record may start before this chunk's bytes.
            if (reader.SeamSize() != 0 && matcher.LongRecordMayStartBefore(
                                              reader.SeamData(), reader.SeamSize(), reader.SeamChunkOffset()))
                found = std::max(found, matcher.FindLastLong(reader.SeamData(), reader.SeamSize()));
            if (found >= 0) {
                result.record = found;
                const SignatureRecord* r = matcher.Record(found);
                result.category =
                    r != nullptr ? std::string(r->name, strnlen(r->name, sizeof r->name)) : std::string();
            }
            // The step back only serves a later search; after a find the rest is only read.
            if (result.category.empty()) reader.StepBack();
        }
        result.bytesRead += count;
        control.Advance(count);
    }
}

void OpenFailed(const CFileException& error, FileScanResult& result) {
    result.cause = error.m_cause == CFileException::none ? CFileException::generic : error.m_cause;
    result.osError = error.m_osError;
}

void Opened(const ChunkReader& reader, FileScanResult& result) {
    result.opened = true;
    result.id = reader.Id();
    result.size = reader.Size();
    result.stamp = reader.Stamp();
}

}  // namespace

FileScanResult ScanFile(std::string_view windowsPath, int32_t chunkSize, const SignatureMatcher& matcher,
                        ScanControl& control, bool executableOnly, ReadAhead* ahead) {
    FileScanResult result;
    if (executableOnly && !IsExecutableName(windowsPath)) return result;
    result.executable = true;

    const int32_t chunk = std::max<int32_t>(chunkSize, 1);
    ChunkReader reader(chunk, kStepBack, SeamReach(chunk, matcher));
    CFileException error;
    CFile early;
    if (ahead != nullptr && ahead->Take(windowsPath, early)) {
        reader.AdoptOpened(std::move(early), ReadAhead::kBytesAhead);
    } else if (!reader.Open(windowsPath, &error)) {
        OpenFailed(error, result);
        return result;
    }
    Opened(reader, result);
    ScanChunks(reader, chunk, matcher, control, result);
    if (ahead != nullptr) {
        ahead->Close(reader.Release());
    } else {
        reader.Close();
    }
    return result;
}

FileScanResult ScanOpenFile(CFile& file, int32_t chunkSize, const SignatureMatcher& matcher,
                            ScanControl& control) {
    FileScanResult result;
    result.executable = true;
    const int32_t chunk = std::max<int32_t>(chunkSize, 1);
    ChunkReader reader(chunk, kStepBack, SeamReach(chunk, matcher));
    CFileException error;
    if (reader.Adopt(std::move(file), &error)) {
        Opened(reader, result);
        ScanChunks(reader, chunk, matcher, control, result);
    } else {
        OpenFailed(error, result);
    }
    file = reader.Release();
    return result;
}
