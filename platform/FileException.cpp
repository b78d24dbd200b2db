// CFileException: the causes of file errors, from the errno values the file layer meets, and
// their sentences. The same for every backend (the Windows one maps its error codes to errno).
#include <cerrno>
#include <string>

#include "platform/File.h"

// Turns host errno values into a small set of causes, and a cause with an optional file name into
// an English sentence. A caller maps its errno with CauseFromErrno and constructs the exception
// with that cause and the raw number, which the sentence does not show. GetErrorMessage builds the
// text on demand, and what() wraps it for code that knows only std::exception.
CFileException::CFileException(Cause cause, int osError, std::string fileName)
    : m_cause(cause), m_osError(osError), m_fileName(std::move(fileName)) {}

// Several errno values share one cause, so the mapping cannot be reversed; the raw number has to
// be kept beside the cause if it matters. EACCES and EROFS, for example, both become accessDenied.
// No errno leads to removeCurrentDir, directoryFull, badSeek or endOfFile: code that means one of
// these must pass the cause itself.
CFileException::Cause CFileException::CauseFromErrno(int error) {
    switch (error) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return accessDenied;
        case ENOSPC:
#ifdef EDQUOT
        // Not every host defines EDQUOT, hence the guard; a used-up quota counts as a full disk.
        case EDQUOT:
#endif
        case EFBIG:
            return diskFull;
        case EIO:
            return hardIO;
        case ENAMETOOLONG:
        case ENOTDIR:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        // On Linux EWOULDBLOCK and EAGAIN are the same number, so adding a case for EAGAIN here
        // would not compile there.
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return sharingViolation;
        case EBADF:
            return invalidFile;
        case ENOLCK:
            return lockViolation;
        default:
            return generic;
    }
}

// Each cause has a wording with the file name and one without, chosen by whether m_fileName is
// empty.
std::string CFileException::GetErrorMessage() const {
    const bool named = !m_fileName.empty();
    const std::string file = named ? m_fileName : std::string();
    switch (m_cause) {
        case none:
            return "No error occurred.";
        case generic:
            return named ? "An unexpected error occurred while working on " + file + "."
                         : "An unexpected error occurred while working on the file.";
        case fileNotFound:
            return named ? "The file " + file + " could not be found." : "The file could not be found.";
        case badPath:
            return named ? "The path " + file + " is not valid or part of it does not exist."
                         : "The path of the file is not valid or part of it does not exist.";
        case tooManyOpenFiles:
            return named ? "Too many files are open to open " + file + "."
                         : "Too many files are open to open another one.";
        case accessDenied:
            return named ? "Access to the file " + file + " was denied." : "Access to the file was denied.";
        case invalidFile:
            return named ? "The file " + file + " was used without being open."
                         : "The file was used without being open.";
        case removeCurrentDir:
            return named ? "The folder " + file + " is in use and cannot be removed."
                         : "The folder is in use and cannot be removed.";
        case directoryFull:
            return named ? "The folder of " + file + " can hold no more entries."
                         : "The folder can hold no more entries.";
        case badSeek:
            return named ? "The position in " + file + " could not be set."
                         : "The position in the file could not be set.";
        case hardIO:
            return named ? "A hardware error occurred while working on " + file + "."
                         : "A hardware error occurred while working on the file.";
        case sharingViolation:
            return named ? "The file " + file + " is in use by another program."
                         : "The file is in use by another program.";
        case lockViolation:
            return named ? "A locked part of " + file + " could not be reached."
                         : "A locked part of the file could not be reached.";
        case diskFull:
            return named ? "The disk is full; " + file + " could not be written completely."
                         : "The disk is full; the file could not be written completely.";
        case endOfFile:
            return named ? "The end of " + file + " was reached unexpectedly."
                         : "The end of the file was reached unexpectedly.";
    }
    // Reached only when m_cause holds a value that no case above lists; it gives the unnamed
    // generic sentence.
    return "An unexpected error occurred while working on the file.";
}

// The text is kept in the member what_, because a pointer into a temporary string would dangle on
// return. Each call builds it anew, so an earlier pointer should not be used after another call.
const char* CFileException::what() const noexcept {
    try {
        what_ = GetErrorMessage();
        return what_.c_str();
    } catch (...) {
        // Building the string can run out of memory, and an exception leaving a noexcept function
        // would end the program; a literal needs no allocation.
        return "file error";
    }
}
