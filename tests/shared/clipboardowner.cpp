// Holds the clipboard of the X display in DISPLAY the way a browser or an
// IDE does after a copy: the UTF-8 text read from standard input as plain
// text and, with --html, an HTML form of it beside that, one paragraph a
// line. Prints "ready" once it owns the clipboard and holds it until killed.
// With --read it reads the clipboard's text instead, as a desktop's
// clipboard keeper does after each copy, prints its size in UTF-8 and ends.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--read"))) {
        std::printf("%d\n", int(QApplication::clipboard()->text().toUtf8().size()));
        return 0;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(input.readAll());
    auto *data = new QMimeData;
    data->setText(text);
    if (app.arguments().contains(QStringLiteral("--html"))) {
        QString html = QStringLiteral("<html><body>");
        for (const QString &line : text.split(QLatin1Char('\n')))
            html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
        data->setHtml(html + QStringLiteral("</body></html>"));
    }
    QApplication::clipboard()->setMimeData(data);
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
