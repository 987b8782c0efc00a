/*
 * Implements line-by-line reading and writing of text over a raw POSIX descriptor, which each
 * object owns and closes. The reader pulls 256 KiB chunks into one buffer and cuts lines at CR, LF
 * or CR LF. It carries a partial line across chunks in a pending array, and a remembered CR lets
 * the next call, or atEndOfStream, swallow the LF that follows. The writer gathers CR LF
 * terminated lines and writes them out at 64 KiB and at close. Given a temporary name, close syncs
 * the file, renames it over the final name and syncs the folder; a writer dropped unclosed removes
 * its temporary.
 */
#include "FdTextFiles.h"

#include "NumberedError.h"
#include "PathCodec.h"
#include "PosixFiles.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace {

class FdTextReader final : public TextReader
{
public:
    FdTextReader(int fd, QString path) : m_fd(fd), m_path(std::move(path)) { m_buffer.resize(ChunkSize); }
    ~FdTextReader() override { close(); }

    // Each call starts with an empty pending array and loops: it refills when the buffer is used
    // up, skips an LF owed to an earlier CR, then scans for the next terminator. Tracing "a\r\nb"
    // with no limit: the first call stops at the CR and returns "a" with m_skipLf set. The second
    // call skips the LF, finds no terminator, keeps "b" pending, reaches the end and returns "b".
    // A third call returns false.
    bool readLine(QString &line) override
    {
        m_pending.clear();
        bool any = false;
        for (;;) {
            if (m_maxLine > 0 && m_pending.size() > m_maxLine)
                return overlong();
            if (m_pos == m_end && !fill()) {
                // Nothing has been read since the last line, so a file that ends in a line end
                // yields no extra empty line.
                if (!any && m_pending.isEmpty())
                    return false;
                line = decode(m_pending);
                return true;
            }
            if (m_skipLf) {
                m_skipLf = false;
                if (m_buffer[m_pos] == '\n') {
                    ++m_pos;
                    continue;
                }
            }
            any = true;
            const char *data = m_buffer.constData();
            qsizetype i = m_pos;
            while (i < m_end && data[i] != '\n' && data[i] != '\r')
                ++i;
            if (i < m_end) {
                // The whole line is checked before it is returned: with a limit of 10, 8 pending
                // bytes plus 3 more before the terminator make 11 and end the reading.
                if (m_maxLine > 0 && m_pending.size() + (i - m_pos) > m_maxLine)
                    return overlong();
                // With nothing pending, the line is decoded straight from the buffer without
                // copying.
                if (m_pending.isEmpty()) {
                    line = decode(QByteArrayView(data + m_pos, i - m_pos));
                } else {
                    m_pending.append(data + m_pos, i - m_pos);
                    line = decode(m_pending);
                }
                // The LF of a CR LF pair may lie in the next chunk, so the CR is remembered here
                // rather than peeking ahead.
                m_skipLf = data[i] == '\r';
                m_pos = i + 1;
                return true;
            }
            m_pending.append(data + m_pos, m_end - m_pos);
            m_pos = m_end;
        }
    }

    bool atEndOfStream() override
    {
        for (;;) {
            // Consumes an LF owed to a CR, so that after "a" is read from "a\r\n" the stream
            // already reports its end.
            if (m_pos == m_end && !fill())
                return true;
            if (m_skipLf) {
                m_skipLf = false;
                if (m_buffer[m_pos] == '\n')
                    ++m_pos;
                continue;
            }
            return false;
        }
    }

    void close() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Set to -1 so that the destructor and later calls do not close it again, and fill()
            // reports the end from then on.
            m_fd = -1;
        }
    }

    void setMaxLineBytes(qsizetype bytes) override { m_maxLine = bytes; }
    bool lineTooLong() const override { return m_overlong; }

private:
    static constexpr qsizetype ChunkSize = 256 * 1024;

    // A byte-order mark stays a character: a file that starts with one is
    // not what the template reader accepts.
    static QString decode(QByteArrayView bytes) { return PathFromBytes(bytes); }

    // Reading stops for good at a line longer than allowed.
    bool overlong()
    {
        // Once the position is at the end and the descriptor is closed, every later readLine and
        // atEndOfStream sees the end.
        m_overlong = true;
        m_pending.clear();
        m_pos = m_end;
        close();
        return false;
    }

    bool fill()
    {
        if (m_fd < 0)
            return false;
        for (;;) {
            // Interrupted reads are retried and any other error throws for the path. A result of 0
            // bytes means the end of the file, leaving m_pos and m_end both at 0.
            const ssize_t r = ::read(m_fd, m_buffer.data(), size_t(ChunkSize));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(m_path);
            }
            m_pos = 0;
            m_end = r;
            return r > 0;
        }
    }

    int m_fd;
    QString m_path;
    QByteArray m_buffer;
    QByteArray m_pending;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_skipLf = false;
    qsizetype m_maxLine = 0;
    bool m_overlong = false;
};

class FdTextWriter final : public TextWriter
{
public:
    // With a temporary name, close() moves the file over `finalName`.
    FdTextWriter(int fd, QString path, QByteArray tempName = {}, QByteArray finalName = {})
        : m_fd(fd), m_path(std::move(path)), m_tempName(std::move(tempName)), m_finalName(std::move(finalName))
    {
    }

    ~FdTextWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Removes the temporary left by a writer dropped before close() succeeded; a successful
        // close clears the name first.
        if (!m_tempName.isEmpty())
            ::unlink(m_tempName.constData());
    }

    void writeLine(const QString &line) override
    {
        // Writing after close() throws.
        if (m_fd < 0)
            throw NumberedError(NumberedError::BadFileName, m_path);
        m_buffer += PathToBytes(line);
        m_buffer += "\r\n";
        if (m_buffer.size() >= FlushSize)
            flush();
    }

    void close() override
    {
        if (m_fd < 0)
            return;
        flush();
        if (m_tempName.isEmpty()) {
            // The descriptor is cleared before closing, so a failing close is not repeated by the
            // destructor.
            const int fd = std::exchange(m_fd, -1);
            if (::close(fd) != 0)
                throwErrno(m_path);
            return;
        }
        // A replacing writer syncs the file before and the folder after the
        // rename: a saved template is on the disk when close() returns. The
        // descriptor (and its lock) stays open until the name is taken.
        if (::fsync(m_fd) != 0)
            throwErrno(m_path);
        // If fsync or rename throws, the descriptor and the temporary name remain, so the
        // destructor closes and removes the temporary and the final file is untouched.
        if (::rename(m_tempName.constData(), m_finalName.constData()) != 0)
            throwErrno(m_path);
        // Cleared so that the destructor does not unlink whatever later carries the temporary
        // name.
        m_tempName.clear();
        const int fd = std::exchange(m_fd, -1);
        ::close(fd);
        syncFolder(folderOf(PathFromBytes(m_finalName)));
    }

private:
    static constexpr qsizetype FlushSize = 64 * 1024;

    void flush()
    {
        writeAll(m_fd, m_buffer.constData(), m_buffer.size(), m_path);
        m_buffer.clear();
    }

    int m_fd;
    QString m_path;
    QByteArray m_tempName;
    QByteArray m_finalName;
    QByteArray m_buffer;
};

} // namespace

std::unique_ptr<TextReader> MakeFdTextReader(int fd, const QString &path)
{
    // The descriptor passes to the reader, which closes it on close() or on destruction.
    return std::make_unique<FdTextReader>(fd, path);
}

std::unique_ptr<TextWriter> MakeFdTextWriter(int fd, const QString &path, const QByteArray &tempName,
                                             const QByteArray &finalName)
{
    return std::make_unique<FdTextWriter>(fd, path, tempName, finalName);
}
