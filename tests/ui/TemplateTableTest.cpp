// The application's template table: CDialog(int) finds only what the application registered,
// a number keeps its first template, and an unknown number is refused as before (no window,
// DoModal answers -1).
#include <QApplication>
#include <QTest>

#include <thread>
#include <vector>

#include "platform/qt/QtAccess.h"
#include "platform/ui/Controls.h"
#include "tests/ui/TestTemplate.h"

namespace {

constexpr int kOther = 901;    // registered by the table below
constexpr int kUnknown = 902;  // never registered

// Has the number of kDialog but another title and size. The tests tell the two apart by address.
const DialogTemplate kClash{testtmpl::kDialog.id,    "Clash",         100, 50,
                            ws::Popup | ws::Caption, "MS Sans Serif", 8,   testtmpl::kItems};
const DialogTemplate kOtherDialog{kOther, "Other",         100, 50, ws::Popup | ws::Caption, "MS Sans Serif",
                                  8,      testtmpl::kItems};

}  // namespace

// The table belongs to the whole process and keeps its entries from slot to slot. Qt Test runs the
// slots in the order of their declaration, so the one that needs an empty table has to stay first.
class TemplateTableTest : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing is registered in this process yet.
    void aNumberNobodyRegisteredGivesNoWindow() {
        QVERIFY(FindDialogTemplate(testtmpl::kDialog.id) == nullptr);
        CDialog dlg(testtmpl::kDialog.id);
        QVERIFY(dlg.GetTemplate() == nullptr);
        QVERIFY(!dlg.Create());
        // DoModal has to return at once with -1 and must not start a run without a window.
        QCOMPARE(dlg.DoModal(), -1);
        QVERIFY(WidgetOf(dlg) == nullptr);
    }

    void registrationsAddToTheTableAndKeepTheFirstTemplateOfANumber() {
        struct Step {
            const char* what;
            std::vector<const DialogTemplate*> registered;
            bool answer;
            int id;  // looked up after the step
            // Compared as a pointer: a look-up hands back the registered object itself, not a
            // copy.
            const DialogTemplate* found;
        };
        // The steps build on one another and cannot be reordered. kClash is refused and 900 still
        // finds kDialog. The null entry makes the fourth answer false, yet kOtherDialog from the
        // same call is entered and found under 901. An empty list counts as success.
        const Step steps[] = {
            {"a template", {&testtmpl::kDialog}, true, testtmpl::kDialog.id, &testtmpl::kDialog},
            {"the same again", {&testtmpl::kDialog}, true, testtmpl::kDialog.id, &testtmpl::kDialog},
            {"another with its number", {&kClash}, false, testtmpl::kDialog.id, &testtmpl::kDialog},
            {"a null entry and one more", {nullptr, &kOtherDialog}, false, kOther, &kOtherDialog},
            {"nothing", {}, true, kUnknown, nullptr},
        };
        for (const Step& s : steps) {
            // The step's description is the failure message, since the loop would otherwise not
            // show which step failed.
            QVERIFY2(RegisterDialogTemplates(s.registered) == s.answer, s.what);
            QVERIFY2(FindDialogTemplate(s.id) == s.found, s.what);
        }
    }

    void aRegisteredNumberBuildsItsTemplatesWindow() {
        // Registering the same template again is accepted, so this slot works whether or not the
        // one before it has run.
        QVERIFY(RegisterDialogTemplates(std::vector<const DialogTemplate*>{&testtmpl::kDialog}));
        CDialog dlg(testtmpl::kDialog.id);
        QVERIFY(dlg.GetTemplate() == &testtmpl::kDialog);
        QVERIFY(dlg.Create());
        QVERIFY(WidgetOf(dlg) != nullptr);
        QCOMPARE(WidgetOf(dlg)->windowTitle(), QString("Layer test"));
        QVERIFY(dlg.GetDlgItem(testtmpl::kButton) != nullptr);
        QCOMPARE(dlg.GetDlgItemText(testtmpl::kButton), std::string("Push"));
        dlg.DestroyWindow();

        CDialog unknown(kUnknown);
        QCOMPARE(unknown.DoModal(), -1);
        QVERIFY(WidgetOf(unknown) == nullptr);
    }

    // Registrations and look-ups from several threads at once all land (ThreadSanitizer
    // watches the table's lock).
    void threadsRegisterAndLookUpAtOnce() {
        constexpr int kThreads = 4;
        constexpr int kPerThread = 50;
        std::vector<DialogTemplate> templates;
        // The vector is filled completely before the first thread starts, so the addresses the
        // threads take do not move.
        templates.reserve(kThreads * kPerThread);
        for (int i = 0; i < kThreads * kPerThread; ++i)
            templates.push_back({5000 + i, "T", 10, 10, ws::Popup, "MS Sans Serif", 8, testtmpl::kItems});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&templates, t] {
                // Each thread has its own range, for example 50 to 99 for t = 1. No number is
                // registered twice, so every registration must succeed.
                for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
                    const DialogTemplate* one = &templates[static_cast<std::size_t>(i)];
                    RegisterDialogTemplates(std::span<const DialogTemplate* const>(&one, 1));
                    // Mostly reaches into other ranges: i = 60 gives 420 % 200 = 20, an entry of
                    // thread 0. It may not be registered yet, so the answer is not checked.
                    FindDialogTemplate(5000 + (i * 7) % (kThreads * kPerThread));
                }
            });
        }
        // Only after all threads are joined must every number be found.
        for (std::thread& th : threads) th.join();
        for (int i = 0; i < kThreads * kPerThread; ++i)
            QVERIFY(FindDialogTemplate(5000 + i) == &templates[static_cast<std::size_t>(i)]);
    }
};

QTEST_MAIN(TemplateTableTest)
#include "TemplateTableTest.moc"
