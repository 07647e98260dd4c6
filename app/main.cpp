// gorva: the workbench.
//
//   gorva [PROJECT.gvr]
//   gorva --smoke-test OUT.png   start, run the project, save a screenshot, check that the
//                                Japanese texts have glyphs, quit (exit 0 when all went well)
//   gorva --quit-when-shown      start and quit as soon as the window is shown (start-up time)
#include <QDir>
#include <QFontMetrics>
#include <QRawFont>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/gorva_app.h"
#include "app/main_window.h"
#include "app/run_pipeline.h"
#include "app/strings.h"

namespace {

bool HaveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
}

// True when the window's font (with its fallbacks) has a glyph for every character of the
// Japanese texts the run shows.
bool JapaneseGlyphsPresent(const QWidget& w) {
    const QString sample = gorva::Str(gorva::kStrBannerCheck) + gorva::Str(gorva::kStrSuccess);
    const QFontMetrics fm(w.font());
    for (QChar c : sample)
        if (!c.isSpace() && c != QLatin1Char('=') && !fm.inFontUcs4(c.unicode())) {
            // The widget font may lack it but a fallback family may carry it.
            QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK JP")));
            if (!raw.isValid() || !raw.supportsCharacter(c)) return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "gorva: no display. Start one first, for example:\n"
                     "  xvfb-run -a %s\n"
                     "or run offscreen with QT_QPA_PLATFORM=offscreen.\n",
                     argv[0]);
        return 1;
    }
    gorva::GorvaApp app(argc, argv);
    const QStringList args = app.arguments();
    gorva::MainWindow* frame = app.InitInstance();

    if (args.size() >= 2 && !args[1].startsWith(QLatin1String("--"))) frame->OpenProject(args[1]);

    if (args.contains(QStringLiteral("--quit-when-shown"))) {
        QTimer::singleShot(0, &app, &QApplication::quit);
        return app.exec();
    }
    const int smoke = args.indexOf(QStringLiteral("--smoke-test"));
    if (smoke >= 0 && smoke + 1 < args.size()) {
        const QString out = args[smoke + 1];
        int status = 1;
        QObject::connect(frame, &gorva::MainWindow::runFinished, &app, [&](int outcome) {
            QTimer::singleShot(200, &app, [&, outcome] {
                const bool saved = frame->grab().save(out);
                const bool glyphs = JapaneseGlyphsPresent(*frame);
                std::printf("smoke: run outcome %d, screenshot %s, Japanese glyphs %s\n", outcome,
                            saved ? "saved" : "NOT saved", glyphs ? "present" : "MISSING");
                status = outcome == gorva::RunPipeline::kSucceeded && saved && glyphs ? 0 : 1;
                frame->close();
                app.quit();
            });
        });
        QTimer::singleShot(100, frame, [frame] { frame->Execute(gorva::ID_RUN); });
        QTimer::singleShot(60000, &app, [&] { app.exit(3); });  // never hang a test run
        const int rc = app.exec();
        return rc != 0 ? rc : status;
    }
    return app.exec();
}
