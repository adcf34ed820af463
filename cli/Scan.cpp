// scan: one JSON record per file over many files, in one process: a pool of
// workers opens, reads and closes each file while the main thread feeds them
// paths and writes the records.
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "scan/ScanRecord.h"

#include <CLI/CLI.hpp>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vorlith::cli {

namespace {

struct ScanArgs {
    std::vector<std::string> paths, pages;
    std::string fields;
    int jobs = 0;
    bool recursive = false, nul = false, unordered = false;
};

// A page as `dump --json` gives it: {caption, grids}.
QJsonObject PageRecord(const Node& node, PeFile& pe, const QString& path) {
    QJsonArray grids;
    if (std::unique_ptr<Page> page(CreatePage(node, pe, QFileInfo(path).absoluteFilePath())); page)
        for (const GridText& grid : page->dump()) {
            QJsonArray rows;
            for (const QStringList& row : grid)
                rows.append(QJsonArray::fromStringList(row));
            grids.append(rows);
        }
    return QJsonObject{{QStringLiteral("caption"), node.caption}, {QStringLiteral("grids"), grids}};
}

// The record as one line of JSON; `failed` tells whether it holds an error.
QByteArray RecordLine(const QString& path, const ScanSettings& settings, const QStringList& pages,
                      bool& failed) {
    PeFile pe;
    QJsonObject record = ScanFile(path, settings, pages.isEmpty() ? nullptr : &pe);
    if (!pages.isEmpty() && pe.IsAttached()) {
        QJsonArray list;
        const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
        for (const Node& node : tree)
            if (pages.contains(node.caption)) list.append(PageRecord(node, pe, path));
        record.insert(QStringLiteral("pages"), list);
    }
    failed = record.contains(QStringLiteral("error"));
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line += '\n';
    return line;
}

// The paths the arguments name, handed over one at a time: files as they
// are, a folder's files (and its subfolders' with --recursive, symbolic
// links to folders not followed), and "-" for paths read from standard input.
class PathSource {
  public:
    PathSource(const ScanArgs& a)
        : m_args(a.paths), m_recursive(a.recursive), m_separator(a.nul ? '\0' : '\n') {}

    // False at the end.
    bool next(QString& path) {
        for (;;) {
            if (m_dir) {
                if (m_dir->hasNext()) {
                    path = m_dir->next();
                    return true;
                }
                m_dir.reset();
            }
            if (m_stdin) {
                if (readLine(path)) return true;
                m_stdin = false;
            }
            if (m_next >= m_args.size()) return false;
            const std::string& arg = m_args[m_next++];
            if (arg == "-") {
                m_stdin = true;
                continue;
            }
            path = Arg(arg);
            if (QFileInfo(path).isDir()) {
                m_dir = std::make_unique<QDirIterator>(
                    path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    m_recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
                continue;
            }
            return true;
        }
    }

  private:
    bool readLine(QString& path) {
        std::string line;
        for (int c; (c = std::getchar()) != EOF;) {
            if (c == m_separator) {
                if (line.empty()) continue;
                path = Arg(line);
                return true;
            }
            line += char(c);
        }
        if (line.empty()) return false;
        path = Arg(line);
        return true;
    }

    const std::vector<std::string>& m_args;
    size_t m_next = 0;
    bool m_recursive;
    int m_separator;
    bool m_stdin = false;
    std::unique_ptr<QDirIterator> m_dir;
};

// Records are made by the workers and written by the main thread, in input
// order unless `unordered`. At most `window` files are between being handed
// out and being written, so memory stays bounded however many paths come and
// however slow one file is.
class ScanPool {
  public:
    ScanPool(int workers, bool unordered, ScanSettings settings, QStringList pages)
        : m_unordered(unordered), m_window(qint64(workers) * 16), m_settings(std::move(settings)),
          m_pages(std::move(pages)) {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~ScanPool() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_haveWork.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void add(const QString& path) {
        std::unique_lock lock(m_mutex);
        m_haveRoom.wait(lock, [&] { return m_given - m_written < m_window; });
        m_queue.push_back({m_given++, path});
        m_haveWork.notify_one();
    }

    void finish() {
        std::unique_lock lock(m_mutex);
        m_haveRoom.wait(lock, [&] { return m_written == m_given; });
    }

    qint64 written() const { return m_written; }
    qint64 errors() const { return m_errors; }

  private:
    struct Job {
        qint64 index;
        QString path;
    };

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_haveWork.wait(lock, [&] { return m_closed || !m_queue.empty(); });
                if (m_queue.empty()) return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            bool failed = false;
            QByteArray line = RecordLine(job.path, m_settings, m_pages, failed);
            std::lock_guard lock(m_mutex);
            m_done.emplace(job.index, std::move(line));
            m_errors += failed;
            writeReady();
        }
    }

    // Writes the records that may go out now, with the lock held: the worker
    // that makes the next record in order writes it and any that waited for
    // it. The main thread is woken only once half the window is free again
    // (or at the end), not for every record.
    void writeReady() {
        const qint64 before = m_written;
        while (!m_done.empty()) {
            auto it = m_unordered ? m_done.begin() : m_done.find(m_written);
            if (it == m_done.end()) break;
            std::fwrite(it->second.constData(), 1, size_t(it->second.size()), stdout);
            m_done.erase(it);
            ++m_written;
        }
        if (m_written == before) return;
        std::fflush(stdout);
        if (m_given - m_written <= m_window / 2 || m_written == m_given) m_haveRoom.notify_all();
    }

    const bool m_unordered;
    const qint64 m_window;
    const ScanSettings m_settings;
    const QStringList m_pages;
    std::mutex m_mutex;
    std::condition_variable m_haveWork, m_haveRoom;
    std::deque<Job> m_queue;
    std::map<qint64, QByteArray> m_done;
    qint64 m_given = 0;
    // Read by the progress line without the lock.
    std::atomic<qint64> m_written = 0, m_errors = 0;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

// "N files, F files/s, E errors" on one line of a terminal, redrawn.
class Progress {
  public:
    Progress() : m_on(isatty(STDERR_FILENO)) { m_clock.start(); }
    void show(const ScanPool& pool, bool last = false) {
        if (!m_on || (!last && m_clock.elapsed() - m_shown < 250)) return;
        m_shown = m_clock.elapsed();
        const double seconds = std::max<double>(m_shown, 1) / 1000.0;
        std::fprintf(stderr, "\r%lld files, %.0f files/s, %lld errors%s", qlonglong(pool.written()),
                     double(pool.written()) / seconds, qlonglong(pool.errors()), last ? "\n" : "");
        std::fflush(stderr);
    }

  private:
    bool m_on;
    QElapsedTimer m_clock;
    qint64 m_shown = 0;
};

int RunScan(const ScanArgs& a) {
    ScanSettings settings;
    if (!a.fields.empty()) {
        settings.fields = Arg(a.fields).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& f : settings.fields)
            f = f.trimmed();
    }
    const int workers = a.jobs > 0 ? a.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    out().flush();
    PathSource source(a);
    Progress progress;
    qint64 errors = 0;
    {
        ScanPool pool(workers, a.unordered, settings, Args(a.pages));
        for (QString path; source.next(path);) {
            pool.add(path);
            progress.show(pool);
        }
        pool.finish();
        progress.show(pool, true);
        errors = pool.errors();
    }
    return errors ? kExitFailed : kExitOk;
}

} // namespace

void DeclareScan(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ScanArgs>();
    c.description(
        "Reads many files in one process and prints one JSON object per file on a line of its own (JSON "
        "Lines), and nothing else on standard output: path, size, sha256, format (PE32, PE32+; \"not PE\"), "
        "machine, subsystem, timestamps, entryPoint, sections (with their entropy), imports and exports "
        "counts, imphash, richHash, the signature's verdict as verify gives it, anomalies as the anomalies "
        "command finds them, and dotnet (runtime version "
        "and assembly name, or null). A file that cannot be read or is not a PE image gives a record with "
        "\"error\" and its reason, and the scan goes on. PATH may be a file, a folder (its files; with "
        "--recursive, its subfolders' too) or \"-\" for paths read from standard input, one per line. "
        "Records come in input order unless --unordered. A progress line is drawn on standard error when "
        "it is a terminal.");
    c.footer("Exit status: 0 every file was read, 1 some files gave an error record, 2 bad usage.");
    line.file(c.add_option("PATH", a->paths, "a file, a folder, or - for paths on standard input")
                  ->required()
                  ->type_name("PATH"));
    c.add_option("-j,--jobs", a->jobs, "worker threads (default: the machine's cores)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    c.add_flag("-r,--recursive", a->recursive,
               "a folder's subfolders too (symbolic links to folders not followed)");
    c.add_flag("-0,--null", a->nul, "paths on standard input end with a NUL byte instead of a new line");
    c.add_flag("--unordered", a->unordered,
               "write each record as soon as it is made, not in input order (faster when file sizes differ)");
    c.add_option("--fields", a->fields,
                 "only these fields, separated by commas (path is always there): " +
                     ScanFieldNames().join(QLatin1String(", ")).toStdString())
        ->type_name("LIST")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                for (const QString& f : Arg(v).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    if (!ScanFieldNames().contains(f.trimmed()))
                        return "\"" + f.trimmed().toStdString() + "\" is no field of a record (" +
                               ScanFieldNames().join(QLatin1String(", ")).toStdString() + ")";
                return {};
            },
            std::string()));
    c.add_option("--pages", a->pages,
                 "add the pages of the nodes with this caption, as dump --json gives them (may be given "
                 "several times)")
        ->type_name("CAPTION")
        ->allow_extra_args(false);
    line.setAction(c, [a] { return RunScan(*a); });
}

} // namespace vorlith::cli
