/*
 * Checks how program options are read from and written to an ini-style settings store. Each test
 * builds the store on a file in its own TestFiles folder, writes raw texts with write, then reads
 * them through ReadMultiInstance, ReadSaveBakFile, ReadMsgBoxResult or LoadProgSettings into a
 * ProgramOptions. Reading a key that is not stored both gives its default and leaves that default
 * in the store, and a second store opened on the same file after sync sees exactly the texts
 * written.
 */
#include "TestFiles.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QTest>

using namespace SettingsKeys;

class TestProgramSettings : public QObject
{
    Q_OBJECT

private slots:
    void userStoreLivesUnderXdgConfigHome();
    void firstStartWritesDefaults();
    void storedValuesAreKept();
    void optionFlags_data();
    void optionFlags();
    void promptNeedsAddNewEntry();
    void valuesWithCommasReadAsText();
    void msgBoxResultDefaultsToTrue();
};

void TestProgramSettings::userStoreLivesUnderXdgConfigHome()
{
    SettingsStore store;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The test fails at once unless the environment running it sets XDG_CONFIG_HOME; the default
    // store's file then lies inside that folder.
    QVERIFY(!config.isEmpty());
    QCOMPARE(store.fileName(), config + QStringLiteral("/Corvel/Corvel.conf"));
}

void TestProgramSettings::firstStartWritesDefaults()
{
    TestFiles files;
    const QString ini = files.file("Corvel.conf");
    {
        SettingsStore store(ini);
        ProgramOptions options;
        // The store is empty here, so these reads give their defaults and also write them, as the
        // read-back texts below show.
        QCOMPARE(ReadMultiInstance(store), false);
        QCOMPARE(ReadSaveBakFile(store), true);
        LoadProgSettings(store, options);
        QVERIFY(options.AllowSkip);
        QVERIFY(!options.AddNewEntry);
        QVERIFY(store.sync());
    }
    // Read back by another store on the same file: the exact texts.
    SettingsStore again(ini);
    QCOMPARE(again.read(Settings, MultiInstance), QStringLiteral("0"));
    QCOMPARE(again.read(Settings, SaveBakFile), QStringLiteral("1"));
    QCOMPARE(again.read(Settings, MsgBoxResult), QStringLiteral("1"));
    QCOMPARE(again.read(Settings, AllowSkip), QStringLiteral("True"));
    // LoadProgSettings reads AddNewEntry but leaves nothing stored for it, so read gives an empty
    // text, or the third argument when one is passed.
    QCOMPARE(again.read(Settings, AddNewEntry), QString());
    QCOMPARE(again.read(Settings, AddNewEntry, QStringLiteral("dflt")), QStringLiteral("dflt"));
}

void TestProgramSettings::storedValuesAreKept()
{
    TestFiles files;
    SettingsStore store(files.file("Corvel.conf"));
    // Texts other than the default spellings are written on purpose: "yes" must read as true and
    // "off" as false.
    store.write(Settings, MultiInstance, QStringLiteral("yes"));
    store.write(Settings, SaveBakFile, QStringLiteral("off"));
    store.write(Settings, MsgBoxResult, QStringLiteral("0"));
    store.write(Settings, AllowSkip, QStringLiteral("0"));
    ProgramOptions options;
    QVERIFY(ReadMultiInstance(store));
    QVERIFY(!ReadSaveBakFile(store));
    LoadProgSettings(store, options);
    QVERIFY(!options.AllowSkip);
    // Reading never rewrites a stored text into another spelling: each one comes back exactly as
    // written.
    QCOMPARE(store.read(Settings, MultiInstance), QStringLiteral("yes"));
    QCOMPARE(store.read(Settings, SaveBakFile), QStringLiteral("off"));
    QCOMPARE(store.read(Settings, MsgBoxResult), QStringLiteral("0"));
    QCOMPARE(store.read(Settings, AllowSkip), QStringLiteral("0"));
}

void TestProgramSettings::optionFlags_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("AddNewEntry") << AddNewEntry;
    QTest::newRow("ViewPanelPath") << ViewPanelPath;
    QTest::newRow("DisableOppositeSynchro") << DisableOppositeSynchro;
    QTest::newRow("DisablePromptAttributeChange") << DisablePromptAttributeChange;
    QTest::newRow("DisablePromptOppositeSynchro") << DisablePromptOppositeSynchro;
    QTest::newRow("SortList") << SortList;
}

void TestProgramSettings::optionFlags()
{
    QFETCH(QString, key);
    TestFiles files;
    SettingsStore store(files.file("Corvel.conf"));
    store.write(Settings, key, QStringLiteral("True"));
    ProgramOptions options;
    LoadProgSettings(store, options);
    // The two arrays must list the six options in the same order, because entry i of one is
    // matched with entry i of the other.
    const bool values[] = {options.AddNewEntry, options.ViewPanelPath, options.DisableOppositeSynchro,
                           options.DisablePromptAttributeChange, options.DisablePromptOppositeSynchro,
                           options.SortList};
    const QString keys[] = {AddNewEntry, ViewPanelPath, DisableOppositeSynchro, DisablePromptAttributeChange,
                            DisablePromptOppositeSynchro, SortList};
    // Only the flag whose key was written is true; the other five keep their default of false.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(values[i], keys[i] == key);
}

void TestProgramSettings::promptNeedsAddNewEntry()
{
    TestFiles files;
    SettingsStore store(files.file("Corvel.conf"));
    ProgramOptions options;
    store.write(Settings, PromptIFAdd, QStringLiteral("True"));
    store.write(Settings, AddNewEntry, QStringLiteral("False"));
    LoadProgSettings(store, options);
    // PromptIFAdd stays false while AddNewEntry is false, even though its own text is "True".
    QVERIFY(!options.PromptIFAdd);
    store.write(Settings, AddNewEntry, QStringLiteral("True"));
    // Loading again into the same options replaces the earlier result, so PromptIFAdd now follows
    // the stored text.
    LoadProgSettings(store, options);
    QVERIFY(options.PromptIFAdd);
}

void TestProgramSettings::valuesWithCommasReadAsText()
{
    // A file edited by hand (or written on a system with a decimal comma)
    // holds unquoted commas; the stored text comes back as it stands.
    TestFiles files;
    // The section header is written as "[Source%20List]", which is the form the SourceList section
    // is read from.
    const QString ini = files.create("Corvel.conf", "[Settings]\nPanelFontSize=8,25\nMissingBackColor=&HFF&\n"
                                                    "[Source%20List]\nPathWidePerc=33,5\n");
    SettingsStore store(ini);
    QCOMPARE(store.read(Settings, PanelFontSize), QStringLiteral("8,25"));
    QCOMPARE(store.read(Settings, MissingBackColor), QStringLiteral("&HFF&"));
    QCOMPARE(store.read(SourceList, PathWidePerc), QStringLiteral("33,5"));
    store.write(MainWindowSection, Left, QStringLiteral("1,5"));
    QVERIFY(store.sync());
    // A fresh store on the same file, opened after sync, returns the comma text unchanged.
    QCOMPARE(SettingsStore(ini).read(MainWindowSection, Left), QStringLiteral("1,5"));
}

void TestProgramSettings::msgBoxResultDefaultsToTrue()
{
    TestFiles files;
    SettingsStore store(files.file("Corvel.conf"));
    // The key is not stored yet, so the result is true.
    QVERIFY(ReadMsgBoxResult(store));
    store.write(Settings, MsgBoxResult, QStringLiteral("0"));
    QVERIFY(!ReadMsgBoxResult(store));
}

QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
