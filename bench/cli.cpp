/*
 * Times the command-line sync tool, built at the path in CORVEL_SYNC_EXE, as a child process
 * against rsync, cp and a stat floor on the shared generated tree. Each round restores the mixed
 * copy with resetMixed before a run that changes it, empties the bench's trash after runs that
 * keep replaced files, and switches the tool's state record through BenchState::use, which the
 * child inherits through the environment. The tool's peak memory collects in childPeak through
 * runMeasured. A second loop prices the record and the kept files, and an optional third compares
 * against an earlier build on a tree and record of its own.
 */
#include "BenchSupport.h"


#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>


#include <cstdio>
#include <vector>

namespace Bench {

int benchCli(const QString &dataDir, int items, int runs)
{
    const Tree tree = makeTree(dataDir, items);
    // Made before any child starts, so every run of the tool finds its state and data under the
    // bench's folder.
    BenchState bench(dataDir);
    const QString sameSyn = writeItems(tree, dataDir + QStringLiteral("/same.syn"), "same", false);
    const QString mixedSyn = writeItems(tree, dataDir + QStringLiteral("/mixed.syn"), "mixed", false);
    const QString tool = QStringLiteral(CORVEL_SYNC_EXE);
    QTemporaryFile list;
    writeFileList(tree, list);

    std::vector<double> floors, rsyncs, ours, checks, checkFloors, inStepRsyncs, inStepOurs;
    // Starts at 0 so the first measured run sets it; it becomes -1 for good once a run had no GNU
    // time.
    double childPeak = 0; // corvel-sync's own
    // The same rsync as runRsync but into same/, where every pair is already in step.
    const QStringList rsyncInStep{QStringLiteral("-a"), QStringLiteral("--files-from=") + list.fileName(),
                                  tree.root + QStringLiteral("/src/"), tree.root + QStringLiteral("/same/")};
    // Every contender on the mixed tree starts from resetMixed, so each repairs the same changes:
    // for 58300 items, 5830 older and 583 missing targets.
    for (int run = 0; run < runs; ++run) {
        resetMixed(tree);
        // The floor adds the stat loop to the cp of only the changed files.
        floors.push_back(statFloor(tree, "mixed") + copyChangedWithCp(tree));
        resetMixed(tree);
        rsyncs.push_back(runRsync(tree, list));
        resetMixed(tree);
        ours.push_back(runMeasured(tool, {QStringLiteral("--quiet"), mixedSyn}, childPeak));
        // Replaced files kept by the mixed run land in the bench's trash; emptying it keeps it
        // from growing round after round.
        bench.emptyTrash();
        inStepRsyncs.push_back(runProcess(QStringLiteral("rsync"), rsyncInStep));
        inStepOurs.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        // Taken right after the in-step run, over the same two paths per item that --check reads.
        checkFloors.push_back(statFloor(tree, "same"));
        checks.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
    }
    const double floor = median(floors), rsync = median(rsyncs), ourMs = median(ours);
    const double checkFloor = median(checkFloors), checkMs = median(checks);
    const double inStepRsync = median(inStepRsyncs), inStepMs = median(inStepOurs);
    std::printf("corvel-sync, %d items (median of %d)\n", items, runs);
    std::printf("  floor: stat + cp --preserve=timestamps of the changed files %8.1f ms\n", floor);
    std::printf("  rsync -a --files-from (all pairs)             %8.1f ms\n", rsync);
    // Goal is at most 1.1 times the floor and no slower than rsync: a 500 ms floor allows 550 ms.
    std::printf("  corvel-sync on the mixed tree                 %8.1f ms  %.2fx floor (goal <= 1.1x: %s), %.2fx rsync (goal <= 1: %s)\n",
                ourMs, ourMs / floor, ourMs <= 1.1 * floor ? "met" : "MISSED", ourMs / rsync, ourMs <= rsync ? "met" : "MISSED");
    std::printf("  rsync, all in step                            %8.1f ms\n", inStepRsync);
    std::printf("  corvel-sync, all in step                      %8.1f ms  %.2fx rsync (goal <= 1: %s)\n", inStepMs,
                inStepMs / inStepRsync, inStepMs <= inStepRsync ? "met" : "MISSED");
    std::printf("  floor: stat of %d files, one thread         %8.1f ms\n", items * 2, checkFloor);
    std::printf("  corvel-sync --check, all in step              %8.1f ms  %.2fx floor (goal <= 1.0x: %s)\n", checkMs,
                checkMs / checkFloor, checkMs <= checkFloor ? "met" : "MISSED");

    // What the record and the kept files cost: the same runs with the store
    // not to be had (the old rules), with a new empty one, and without
    // keeping replaced files.
    std::vector<double> inOn, inOff, checkOn, checkOff, first, keep, noKeep;
    // Deleted before each use, so every first-run sample starts without any record.
    const QString fresh = dataDir + QStringLiteral("/fresh-state");
    for (int run = 0; run < runs; ++run) {
        bench.use(bench.state);
        inOn.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        checkOn.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
        // offState lies under a plain file, so the store's folder cannot be made there: the record
        // is off.
        bench.use(bench.offState);
        inOff.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        checkOff.push_back(runMeasured(tool, {QStringLiteral("--check"), sameSyn}, childPeak));
        QDir(fresh).removeRecursively();
        bench.use(fresh);
        first.push_back(runMeasured(tool, {QStringLiteral("--quiet"), sameSyn}, childPeak));
        bench.use(bench.state);
        resetMixed(tree);
        // The kept and the not-kept mixed runs each start from a reset copy, with the trash
        // emptied between them.
        keep.push_back(runMeasured(tool, {QStringLiteral("--quiet"), mixedSyn}, childPeak));
        bench.emptyTrash();
        resetMixed(tree);
        noKeep.push_back(runMeasured(tool, {QStringLiteral("--quiet"), QStringLiteral("--keep-replaced=off"), mixedSyn},
                                     childPeak));
    }
    const double on = median(inOn), off = median(inOff), chkOn = median(checkOn), chkOff = median(checkOff);
    const double firstMs = median(first), keepMs = median(keep), noKeepMs = median(noKeep);
    std::printf("  the record of the last synchronized state:\n");
    // Compares the in-step run with the record on against rsync in step and against the run with
    // the record off.
    std::printf("  in step, record on                            %8.1f ms  %.2fx rsync (goal < 1: %s), %.2fx record off\n",
                on, on / inStepRsync, on < inStepRsync ? "met" : "MISSED", on / off);
    std::printf("  --check, record on                            %8.1f ms  %.2fx record off (goal <= 1.05x: %s)\n", chkOn,
                chkOn / chkOff, chkOn <= 1.05 * chkOff ? "met" : "MISSED");
    std::printf("  first run, empty record                       %8.1f ms  %.2fx record off (goal <= 1.1x: %s)\n",
                firstMs, firstMs / off, firstMs <= 1.1 * off ? "met" : "MISSED");
    std::printf("  mixed, replaced files kept                    %8.1f ms  %.2fx --keep-replaced=off (goal <= 1.15x: %s)\n",
                keepMs, keepMs / noKeepMs, keepMs <= 1.15 * noKeepMs ? "met" : "MISSED");

    // Against an earlier build (CORVEL_BASELINE_SYNC names its corvel-sync),
    // run in turns, each with a record of its own: what deciding by the
    // record costs.
    const QString baseline = qEnvironmentVariable("CORVEL_BASELINE_SYNC");
    // Skipped unless CORVEL_BASELINE_SYNC is set and non-empty.
    if (!baseline.isEmpty()) {
        // A tree of its own too: each build's copies would read as edits
        // to the other's record.
        const QString baseDir = dataDir + QStringLiteral("/baseline");
        QDir().mkpath(baseDir);
        // Its own tree and record, so one build's copies do not show up as edits in the other's
        // record.
        const Tree baseTree = makeTree(baseDir, items);
        const QString baseSame = writeItems(baseTree, baseDir + QStringLiteral("/same.syn"), "same", false);
        const QString baseMixed = writeItems(baseTree, baseDir + QStringLiteral("/mixed.syn"), "mixed", false);
        const QString baseState = dataDir + QStringLiteral("/baseline-state");
        std::vector<double> inNew, inOld, chkNew, chkOld, mixNew, mixOld;
        double ignored = 0;
        // Runs + 1 rounds; round 0 only builds both records, so each setting still gets `runs`
        // samples.
        for (int run = 0; run <= runs; ++run) {
            // The first turn only makes both records.
            std::vector<double> *into[6] = {&inNew, &inOld, &chkNew, &chkOld, &mixNew, &mixOld};
            // Even indexes hold the current build, odd ones the earlier build, in the order of
            // `into`: in step, check, mixed.
            double t[6];
            // In each round the current build goes first, each with its own state folder, program,
            // template and tree.
            for (const bool old : {false, true}) {
                bench.use(old ? baseState : bench.state);
                const QString &program = old ? baseline : tool;
                t[old ? 1 : 0] = runMeasured(program, {QStringLiteral("--quiet"), old ? baseSame : sameSyn}, ignored);
                t[old ? 3 : 2] = runMeasured(program, {QStringLiteral("--check"), old ? baseSame : sameSyn}, ignored);
                resetMixed(old ? baseTree : tree);
                // Only the current build's mixed run feeds childPeak; all the others write to
                // `ignored`.
                t[old ? 5 : 4] = runMeasured(program, {QStringLiteral("--quiet"), old ? baseMixed : mixedSyn},
                                             old ? ignored : childPeak);
                bench.emptyTrash();
            }
            if (run > 0)
                for (int i = 0; i < 6; ++i)
                    into[i]->push_back(t[i]);
        }
        // Back to the bench's own record for anything after this.
        bench.use(bench.state);
        const auto bytes = [](const QString &home) {
            // Size of each record's database file; QFileInfo gives 0 when it is absent.
            return double(QFileInfo(home + QStringLiteral("/Corvel/state.db")).size());
        };
        // Extra bytes per pair in the current record: 4,000,000 against 2,000,000 bytes over 58300
        // items is about +34.
        const double growth = (bytes(bench.state) - bytes(baseState)) / items;
        // Met when now <= goal × before: 103 ms against 100 ms meets a goal of 1.03.
        const auto line = [](const char *what, double now, double before, double goal) {
            std::printf("  %-45s %8.1f ms  %.3fx the earlier build (goal <= %.2fx: %s)\n", what, now, now / before, goal,
                        now <= goal * before ? "met" : "MISSED");
        };
        std::printf("  against the earlier build %s:\n", qPrintable(baseline));
        line("in step, record on", median(inNew), median(inOld), 1.03);
        line("--check, record on", median(chkNew), median(chkOld), 1.03);
        line("mixed tree", median(mixNew), median(mixOld), 1.05);
        std::printf("  the record, a pair                            %+8.1f bytes (goal <= +40: %s)\n", growth,
                    growth <= 40 ? "met" : "MISSED");
    }
    // Negative once any run lacked GNU time, so no figure is printed.
    if (childPeak < 0)
        std::printf("  corvel-sync peak memory: not measured (needs /usr/bin/time)\n");
    else
        std::printf("  corvel-sync peak memory                       %8.1f MiB (goal <= 32 MiB: %s)\n", childPeak,
                    childPeak <= 32 ? "met" : "MISSED");
    return 0;
}

} // namespace Bench
