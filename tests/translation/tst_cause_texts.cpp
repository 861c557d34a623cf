// The causes a message can carry (the system's errors, the libraries'
// results, the page drawing's causes) against the Chinese catalogue the
// program embeds: each has a Chinese text of its own, whatever the locale
// the program runs in, and the log keeps the system's own words.
#include "ZtImgFmt.h"
#include "ZtPageLoader.h"
#include "ZtUIGlobal.h"

#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Chinese: Chinese characters, and no English word (a run of three or more
// small letters; units such as CPU and MB are written as they are).
bool isChinese(const QString& text)
{
    bool han = false;
    for (const QChar c : text)
        han = han || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
    static const QRegularExpression english(QStringLiteral("[a-z]{3,}"));
    return han && !english.match(text).hasMatch();
}

ZtImgFmtFailure failureOf(ZtResult result, uint32_t cause = ZT_IMGFMT_CAUSE_NONE, double limit = 0)
{
    return ZtImgFmtFailure{result, cause, limit};
}

} // namespace

class TestCauseTexts : public QObject
{
    Q_OBJECT

    QTranslator m_catalogue;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(Scanner_translations);
        QVERIFY(m_catalogue.load(QStringLiteral(":translation/Scanner_zh_CN.qm")));
        QCoreApplication::installTranslator(&m_catalogue);
    }

    void systemErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("no space") << ENOSPC;
        QTest::newRow("quota exceeded") << EDQUOT;
        QTest::newRow("permission denied") << EACCES;
        QTest::newRow("operation not permitted") << EPERM;
        QTest::newRow("read-only file system") << EROFS;
        QTest::newRow("not found") << ENOENT;
        QTest::newRow("is a folder") << EISDIR;
        QTest::newRow("not a folder") << ENOTDIR;
        QTest::newRow("name too long") << ENAMETOOLONG;
        QTest::newRow("file exists") << EEXIST;
        QTest::newRow("too many open files") << EMFILE;
        QTest::newRow("too many open files in the system") << ENFILE;
        QTest::newRow("input/output error") << EIO;
        QTest::newRow("out of memory") << ENOMEM;
        QTest::newRow("file too large") << EFBIG;
        QTest::newRow("too many symbolic links") << ELOOP;
        QTest::newRow("busy") << EBUSY;
        QTest::newRow("folder not empty") << ENOTEMPTY;
        QTest::newRow("program file busy") << ETXTBSY;
        QTest::newRow("stale file handle") << ESTALE;
        QTest::newRow("invalid argument") << EINVAL;
    }

    // A system error inside a message is told in Chinese, by a text of its
    // own (not the one of an error without a text); the log has the
    // system's own words beside the number.
    void systemErrors()
    {
        QFETCH(int, error);
        const QString told = failureCause(ZT_RESULT_IO, error);
        QVERIFY2(isChinese(told), qPrintable(told));
        QVERIFY2(!told.contains(QString::number(error)), qPrintable(told));
        QCOMPARE(systemErrorText(error), told);
        QCOMPARE(QString::fromStdString(failureCauseForLog(ZT_RESULT_IO, error)),
                 QStringLiteral("%1 (errno %2, result %3)").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error).arg(ZT_RESULT_IO));
        // (Rows run in order, in one run: the texts told so far.)
        static QHash<QString, int> seen;
        QVERIFY2(!seen.contains(told), qPrintable(QStringLiteral("the same text as errno %1").arg(seen.value(told))));
        seen.insert(told, error);
    }

    void results_data()
    {
        // Every result the base library names, so that a new one is met
        // here as soon as it is added.
        QTest::addColumn<uint>("result");
        const QByteArray unknown = ZtBase_GetResultText(0xFFFFu);
        for (uint result = 1; result < 256; ++result) {
            const QByteArray named = ZtBase_GetResultText(ZtResult(result));
            if (named != unknown)
                QTest::newRow(named.constData()) << result;
        }
    }

    // A result is told in Chinese, whether a message gives it on its own or
    // as why a page could not be shown (as "第 40 页无法显示：invalid
    // argument" did).
    void results()
    {
        QFETCH(uint, result);
        const QString told = failureCause(ZtResult(result), 0);
        QVERIFY2(isChinese(told), qPrintable(told));
        QVERIFY2(!told.contains(QString::number(result)), qPrintable(told));
        QCOMPARE(resultText(ZtResult(result)), told);
        const QString page = ZtPageLoader::notShownText(39, failureOf(ZtResult(result)));
        QVERIFY2(page.startsWith(QStringLiteral("第 40 页无法显示：")), qPrintable(page));
        QVERIFY2(isChinese(page), qPrintable(page));
        // A file-system result with its errno is told by the errno.
        if (result == ZT_RESULT_IO || result == ZT_RESULT_NOT_FOUND || result == ZT_RESULT_ACCESS_DENIED)
            QCOMPARE(failureCause(ZtResult(result), ENOSPC), systemErrorText(ENOSPC));
        else
            QCOMPARE(failureCause(ZtResult(result), ENOSPC), told);
    }

    void pageCauses_data()
    {
        QTest::addColumn<uint>("cause");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("told");
        QTest::newRow("CPU-time limit") << uint(ZT_IMGFMT_CAUSE_CPU_LIMIT) << 2.5 << "已达到 CPU 时间上限（2.5 秒），绘制已停止";
        QTest::newRow("memory limit") << uint(ZT_IMGFMT_CAUSE_MEMORY_LIMIT) << 400.0 << "已达到内存上限（400 MB），绘制已停止";
        QTest::newRow("no answer") << uint(ZT_IMGFMT_CAUSE_NO_ANSWER) << 30.0 << "绘制进程 30 秒内无响应，已停止";
        QTest::newRow("process ended") << uint(ZT_IMGFMT_CAUSE_PROCESS_ENDED) << 0.0 << "绘制进程意外结束";
        QTest::newRow("image claim") << uint(ZT_IMGFMT_CAUSE_IMAGE_CLAIM) << 0.0
                                     << "文件已损坏：其中的图像声称的大小超过其数据所能容纳的";
        QTest::newRow("message limit") << uint(ZT_IMGFMT_CAUSE_MESSAGE_LIMIT) << 1024.0
                                       << "已达到消息上限（1024 KiB），绘制已停止";
    }

    // What the drawing of a page told beyond its result is told in Chinese,
    // with the limit it passed.
    void pageCauses()
    {
        QFETCH(uint, cause);
        QFETCH(double, limit);
        QFETCH(QString, told);
        QCOMPARE(ZtPageLoader::failureText(failureOf(ZT_RESULT_CORRUPT, cause, limit)), told);
        QVERIFY(isChinese(told));
    }

    // The page texts: a page past the end of a file that lost pages, a page
    // being drawn; errors and results without a text of their own are told
    // by their number.
    void pageTextsAndUnknownCodes()
    {
        QCOMPARE(ZtPageLoader::missingPageText(39, 30), QStringLiteral("第 40 页不存在：文件现有 30 页"));
        QCOMPARE(ZtPageLoader::drawingText(0), QStringLiteral("正在绘制第 1 页……"));
        QCOMPARE(failureCause(ZT_RESULT_IO, EXDEV), QStringLiteral("系统错误 %1").arg(EXDEV));
        QCOMPARE(failureCause(ZtResult(0xFFFFu), 0), QStringLiteral("未知错误（结果码 65535）"));
        QCOMPARE(QString::fromStdString(failureCauseForLog(ZT_RESULT_CORRUPT, 0)),
                 QStringLiteral("corrupt data (result %1)").arg(ZT_RESULT_CORRUPT));
    }
};

QTEST_GUILESS_MAIN(TestCauseTexts)
#include "tst_cause_texts.moc"
