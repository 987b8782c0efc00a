/*
 * Parses the corvel-sync command line into SyncOptions and prints its option help, both from one
 * table. Each OptionSpec pairs a long name and an optional letter with a setter that writes its
 * field and returns an error text, or an empty string when the value is accepted.
 * ParseSyncArguments matches each argument through byName or byLetter and applies the setter at
 * once. It collects the other arguments as operands, then checks how the options combine.
 * SyncOptionsHelp walks the same table in the same order, so the help text lists the options in
 * table order.
 */
#include "SyncCommandLine.h"

#include <functional>

namespace {

// One option: a long name, a short letter (0: none), the name of its value
// (null: takes none), its help, and what it sets. A setter returns the
// error of a bad value.
struct OptionSpec
{
    // The long name, matched after "--" exactly and case-sensitively.
    const char *name;
    // The short letter; 0 means the option can only be given by its long name.
    char letter;
    // Non-null means the option takes a value, and this text names that value in the help and in
    // the "needs a value" error.
    const char *value;
    // Help text; newlines separate the lines that SyncOptionsHelp indents.
    const char *help;
    // Called even for options without a value, which then receive an empty string.
    std::function<QString(SyncOptions &, const QString &)> set;
};

// Wraps a setter that cannot fail, so it fits the setter signature with an empty error.
QString noError(std::function<void()> f)
{
    f();
    return {};
}

// Accepts N or FIRST-LAST. For example, "3-7" sets 3 and 7, "5" sets 5 and 5, and "7-3", "0",
// "1-2-3" or "x" give the usage error. Whether the range goes past the template's last row is not
// checked here.
QString setRows(SyncOptions &o, const QString &v)
{
    const QStringList parts = v.split(u'-');
    // ok2 starts true, so a value without a dash passes the check without parsing a second part.
    bool ok1 = false, ok2 = true;
    const int first = parts.value(0).toInt(&ok1);
    // A single number makes the last row equal to the first, so --rows N selects exactly one row.
    const int last = parts.size() == 2 ? parts.value(1).toInt(&ok2) : first;
    if (parts.size() > 2 || !ok1 || !ok2 || first < 1 || last < first)
        return QStringLiteral("--rows needs N or FIRST-LAST, 1 <= FIRST <= LAST, not '%1'").arg(v);
    o.firstRow = first;
    o.lastRow = last;
    return {};
}

QString setOpposite(SyncOptions &o, const QString &v)
{
    if (v == u"skip")
        o.opposite = SyncOptions::Opposite::Skip;
    else if (v == u"copy-back")
        o.opposite = SyncOptions::Opposite::CopyBack;
    else if (v == u"overwrite")
        o.opposite = SyncOptions::Opposite::Overwrite;
    else
        return QStringLiteral("unknown --opposite mode '%1' (skip, copy-back or overwrite)").arg(v);
    // The mode's text is kept as given, next to the enum, only when it is one of the three known
    // modes.
    o.oppositeText = v;
    return {};
}

QString setConflicts(SyncOptions &o, const QString &v)
{
    if (v == u"skip")
        o.conflicts = SyncOptions::Conflicts::Skip;
    else if (v == u"source")
        o.conflicts = SyncOptions::Conflicts::Source;
    else if (v == u"target")
        o.conflicts = SyncOptions::Conflicts::Target;
    else
        return QStringLiteral("unknown --conflicts mode '%1' (skip, source or target)").arg(v);
    return {};
}

QString setKeepReplaced(SyncOptions &o, const QString &v)
{
    if (v == u"trash")
        o.keepReplaced = SyncOptions::KeepReplaced::Trash;
    else if (v == u"off")
        o.keepReplaced = SyncOptions::KeepReplaced::Off;
    else
        return QStringLiteral("unknown --keep-replaced mode '%1' (trash or off)").arg(v);
    return {};
}

const std::vector<OptionSpec> &table()
{
    using O = SyncOptions;
    // Built once, on first use, and shared by parsing and help. Its order is the order the help
    // prints.
    static const std::vector<OptionSpec> t = {
        {"rows", 0, "FIRST-LAST",
         "synchronize only rows FIRST to LAST (from 1), or row N\n"
         "alone (--rows N), counted as the window lists them (sorted\n"
         "when its SortList option is on); a range past the last\n"
         "row is a usage error",
         setRows},
        {"opposite", 0, "MODE",
         "when the target is newer, or the source is missing while\n"
         "the target exists:\n"
         "  skip       copy nothing either way\n"
         "  copy-back  copy the target over the source\n"
         "  overwrite  copy the source over the target (a missing\n"
         "             source stays missing and is logged, as No\n"
         "             does)\n"
         "Without it the stored window options decide: \"Disable\n"
         "opposite synchronize\" skips; the prompt turned off\n"
         "copies back; otherwise (nobody to ask) skip.",
         setOpposite},
        {"conflicts", 0, "MODE",
         "a pair changed on both sides since its last\n"
         "synchronization (a conflict):\n"
         "  skip    leave both as they are, named on standard\n"
         "          error (the default)\n"
         "  source  copy the source over the target\n"
         "  target  copy the target over the source",
         setConflicts},
        {"keep-replaced", 0, "MODE",
         "trash: a file that a copy replaces goes to the trash\n"
         "first; off: it is not kept. Without it the window's\n"
         "\"Keep replaced files in the trash\" option decides (on\n"
         "unless turned off)",
         setKeepReplaced},
        {"unprotect", 0, nullptr, "remove write protection from targets that have it",
         [](O &o, const QString &) { return noError([&] { o.unprotect = true; }); }},
        {"fsync", 0, nullptr,
         "sync each copy to the disk before it replaces its\n"
         "target (also the window's SyncCopiesToDisk setting)",
         [](O &o, const QString &) { return noError([&] { o.fsync = true; }); }},
        {"check", 0, nullptr,
         "copy nothing; print one tab-separated line per item:\n"
         "row, enabled, source, target, source_path, target_path\n"
         "(source: present|missing; target: missing|older|newer|\n"
         "changed size|conflict|disk missing|in step); a tab,\n"
         "newline, "
         "carriage return or backslash in a path is written as\n"
         "\\t, \\n, \\r, \\\\; other bytes as they are on disk;\n"
         "writes nothing, the record included",
         [](O &o, const QString &) { return noError([&] { o.check = true; }); }},
        {"explain", 0, nullptr,
         "with --check: a seventh field, reason, says why in a\n"
         "sentence (which side changed since the last\n"
         "synchronization and how, which is newer and by how\n"
         "much, what is missing, why an item is refused)",
         [](O &o, const QString &) { return noError([&] { o.explain = true; }); }},
        {"dry-run", 'n', nullptr,
         "copy nothing and write nothing, the record included;\n"
         "print the action a run would take on each item, one\n"
         "line each; exit 1 when a run would copy something, 0\n"
         "when not",
         [](O &o, const QString &) { return noError([&] { o.dryRun = true; }); }},
        {"quiet", 'q', nullptr,
         "print nothing on standard output unless the run leaves\n"
         "something out of step (then the report); errors still\n"
         "go to standard error",
         [](O &o, const QString &) { return noError([&] { o.verbosity = -1; }); }},
        {"verbose", 'v', nullptr, "also list the items that were in step, and end each\nitem's line with its reason",
         [](O &o, const QString &) { return noError([&] { o.verbosity = 1; }); }},
        {"progress", 0, nullptr, "show the progress line even when standard error is\nnot a terminal",
         [](O &o, const QString &) { return noError([&] { o.progress = SyncOptions::Progress::On; }); }},
        {"no-progress", 0, nullptr, "never show the progress line",
         [](O &o, const QString &) { return noError([&] { o.progress = SyncOptions::Progress::Off; }); }},
        {"notify", 0, nullptr,
         "when the run leaves items out of step or stops on an\n"
         "error, say so in a desktop notification (skipped\n"
         "without a session bus); the scheduled runs use it",
         [](O &o, const QString &) { return noError([&] { o.notify = true; }); }},
        {"new", 0, nullptr,
         "make the template: corvel-sync --new TEMPLATE\n"
         "SOURCE_FOLDER TARGET_FOLDER [SOURCE_FOLDER\n"
         "TARGET_FOLDER]... pairs every regular file below each\n"
         "source folder with the same place below its target\n"
         "folder; names a template cannot keep, links and special\n"
         "files are passed over and named on standard error; with\n"
         "-n, the items are printed and nothing is written",
         [](O &o, const QString &) { return noError([&] { o.newTemplate = true; }); }},
        {"force", 0, nullptr, "let --new replace an existing template (its backup\nis kept as the window keeps it)",
         [](O &o, const QString &) { return noError([&] { o.force = true; }); }},
        {"add-new", 0, nullptr,
         "add the files that appeared among the template's\n"
         "folders, save the template and copy them, whatever its\n"
         "AddNewEntry setting says",
         [](O &o, const QString &) { return noError([&] { o.addNew = SyncOptions::AddNew::On; }); }},
        {"no-add-new", 0, nullptr, "add no new files, whatever AddNewEntry says",
         [](O &o, const QString &) { return noError([&] { o.addNew = SyncOptions::AddNew::Off; }); }},
        {"watch", 0, nullptr,
         "after one run, keep watching the folders of the enabled\n"
         "pairs and synchronize the pairs whose files change,\n"
         "about a second after their last write; ends on SIGTERM,\n"
         "SIGINT or SIGHUP (status 0) once the copy in flight is\n"
         "done",
         [](O &o, const QString &) { return noError([&] { o.watch = true; }); }},
        {"help", 'h', nullptr, "show this text",
         [](O &o, const QString &) { return noError([&] { o.help = true; }); }},
        {"version", 'V', nullptr, "show the name and version",
         [](O &o, const QString &) { return noError([&] { o.version = true; }); }},
    };
    return t;
}

const OptionSpec *byName(const QString &name)
{
    // A linear search by exact long name; the first match wins.
    for (const OptionSpec &o : table())
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

const OptionSpec *byLetter(QChar letter)
{
    for (const OptionSpec &o : table())
        if (o.letter && letter == QLatin1Char(o.letter))
            return &o;
    return nullptr;
}

// --new TEMPLATE SOURCE_FOLDER TARGET_FOLDER [SOURCE_FOLDER TARGET_FOLDER]...
QString newTemplateOperands(const QStringList &operands, SyncOptions &o)
{
    // The operands are the template plus whole pairs, so there must be at least three and an odd
    // count. For example, 3 or 5 operands pass, while 2 or 4 fail.
    if (operands.size() < 3 || operands.size() % 2 == 0)
        return QStringLiteral("--new needs TEMPLATE and pairs of SOURCE_FOLDER TARGET_FOLDER");
    // Any --rows leaves firstRow at 1 and lastRow at -1 only when it is absent: --rows 1 gives
    // lastRow 1, so it is refused here as well.
    if (o.check || o.addNew != SyncOptions::AddNew::Stored || o.firstRow != 1 || o.lastRow != -1)
        return QStringLiteral("--new goes with --force, --dry-run, --quiet and --verbose only");
    o.templatePath = operands.first();
    // Everything after the template, in order: source, target, source, target, and so on.
    o.folders = operands.mid(1);
    return {};
}

} // namespace

QString ParseSyncArguments(const QStringList &args, SyncOptions &options)
{
    QStringList operands;
    // Options are applied in order as they are read, so a later option of the same kind overrides
    // an earlier one. The first error ends the parse.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--") {
            // Everything after "--" is an operand, even when it starts with a dash.
            operands += args.mid(i + 1);
            break;
        }
        if (a.startsWith(u"--")) {
            const qsizetype eq = a.indexOf(u'=');
            // With "--rows=3-5", eq is 6 and the name is the four characters from position 2,
            // "rows". Without '=', the rest of the word is the name.
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            const OptionSpec *option = byName(name);
            if (!option)
                return QStringLiteral("unknown option '--%1'").arg(name);
            QString value;
            if (!option->value) {
                if (eq >= 0)
                    return QStringLiteral("option '--%1' takes no value").arg(name);
            } else if (eq >= 0) {
                value = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument becomes the value even when it starts with a dash.
                value = args[++i];
            } else {
                return QStringLiteral("option '--%1' needs a value (%2)").arg(name, QLatin1String(option->value));
            }
            const QString error = option->set(options, value);
            if (!error.isEmpty())
                return error;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            // Short options, bundled as -qn; one that takes a value takes
            // the rest of the word or the next argument.
            for (qsizetype k = 1; k < a.size(); ++k) {
                // Each character after the dash is a letter of its own: "-qn" sets quiet and then
                // dry-run.
                const OptionSpec *option = byLetter(a[k]);
                if (!option)
                    return QStringLiteral("unknown option '-%1'").arg(a[k]);
                QString value;
                if (option->value) {
                    if (k + 1 < a.size())
                        value = a.mid(k + 1);
                    else if (i + 1 < args.size())
                        value = args[++i];
                    else
                        return QStringLiteral("option '-%1' needs a value (%2)").arg(a[k]).arg(QLatin1String(option->value));
                    // A value-taking letter uses up the rest of the word, so the loop ends after
                    // it.
                    k = a.size();
                }
                const QString error = option->set(options, value);
                if (!error.isEmpty())
                    return error;
            }
        } else {
            // A lone "-" has size 1 and is kept as an operand.
            operands << a;
        }
    }
    // --help or --version skips every operand and combination check below.
    if (options.help || options.version)
        return {};
    if (operands.isEmpty())
        return QStringLiteral("no template given");
    // --new is checked before the --force test, which is how --force is accepted together with
    // --new.
    if (options.newTemplate)
        return newTemplateOperands(operands, options);
    if (options.force)
        return QStringLiteral("--force goes with --new only");
    if (operands.size() > 1)
        return QStringLiteral("one template only, not '%1'").arg(operands[1]);
    options.templatePath = operands.first();
    // These combination checks run only after a single template has been accepted.
    if (options.check && options.dryRun)
        return QStringLiteral("--check and --dry-run do not go together");
    if (options.watch && (options.check || options.dryRun || options.lastRow != -1))
        return QStringLiteral("--watch goes with neither --check, --dry-run nor --rows");
    if (options.explain && !options.check)
        return QStringLiteral("--explain goes with --check");
    return {};
}

QString SyncOptionsHelp()
{
    QString out;
    for (const OptionSpec &o : table()) {
        QString head = QStringLiteral("  ");
        // Options without a letter get four blanks, so every long name starts in the same column.
        head += o.letter ? QStringLiteral("-%1, ").arg(QLatin1Char(o.letter)) : QStringLiteral("    ");
        head += QStringLiteral("--") + QLatin1String(o.name);
        if (o.value)
            head += (QLatin1String(o.name) == u"rows" ? u' ' : u'=') + QLatin1String(o.value);
        const QStringList lines = QString::fromLatin1(o.help).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString left = i == 0 ? head : QString();
            // The help starts at column 24. A head shorter than 23 characters is padded to 24, for
            // example "  -n, --dry-run" (15). A longer head, such as "      --keep-replaced=MODE"
            // (26), ends its own line and the help follows on the next. Continuation lines have an
            // empty head and so get 24 blanks.
            out += left.size() < 23 ? left.leftJustified(24) : left + QStringLiteral("\n") + QString(24, u' ');
            out += lines[i] + u'\n';
        }
    }
    return out;
}
