/*
 * Turns a request, already split into path segments and query parameters, into a status and a JSON
 * body read from the results store. Answer picks the handler by the first segment and the number
 * of segments. Each handler checks all its input before it asks the store anything, so a bad
 * request costs no query. The store is made by the first Answer and kept for later ones, and the
 * handlers use it without checking that it exists, so they must be reached through Answer.
 */
#include "apianswers.h"

#include "historyexport.h"
#include "historyquery.h"
#include "historyreport.h"
#include "resultsstore.h"
#include "serialnumber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <limits>

namespace web {

namespace {

// The query's parameters, each checked against what the path takes.
class TParameters {
public:
    // Reading stops at the first unknown or repeated name, so the values may be incomplete after a
    // refusal. Callers may go on reading them but must check Ok() before using the result.
    TParameters(const QUrlQuery& query, const QStringList& allowed)
    {
        QSet<QString> seen;
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (!allowed.contains(name)) {
                Refuse(QStringLiteral("unknown parameter '%1'").arg(name));
                return;
            }
            if (seen.contains(name)) {
                Refuse(QStringLiteral("parameter '%1' is given twice").arg(name));
                return;
            }
            seen.insert(name);
            values_.insert(name, value);
        }
    }

    bool Has(const QString& name) const { return values_.contains(name); }
    // An absent parameter and one given without a value both read as empty here; Has tells them
    // apart.
    QString Value(const QString& name) const { return values_.value(name); }
    const QString& Error() const { return error_; }
    bool Ok() const { return error_.isEmpty(); }

    // Keeps the first message only, so checks can run on after a refusal without hiding its cause.
    // The message must not be empty, since Ok() takes an empty one as no error.
    void Refuse(const QString& message)
    {
        if (error_.isEmpty())
            error_ = message;
    }

    // since and until, as the command line reads them.
    void Range(records::THistoryFilter& filter)
    {
        for (const QString& name : {QStringLiteral("since"), QStringLiteral("until")}) {
            if (!Has(name))
                continue;
            const bool since = name == QStringLiteral("since");
            if (!history::ReadFilterTime(Value(name), !since, since ? filter.Since : filter.Until))
                Refuse(QStringLiteral("%1 takes %2").arg(name, history::FilterTimeForms()));
        }
        // Equal bounds are refused as well, and a single bound is accepted. A bound that was not
        // given stays invalid and skips this check.
        if (filter.Since.isValid() && filter.Until.isValid() && filter.Until <= filter.Since)
            Refuse(QStringLiteral("until must come after since"));
    }

private:
    QHash<QString, QString> values_;
    QString error_;
};

// The body is one line, such as {"error":"no such path"}, ended by a newline.
QByteArray ErrorBody(const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

TAnswer TAnswer::Error(int status, const QString& message) { return {status, ErrorBody(message)}; }

// Only keeps the address; the store is not made until the first Answer.
TApiAnswers::TApiAnswers(records::TDatabaseAddress address) : address_(std::move(address)) {}

TApiAnswers::~TApiAnswers() = default;

TAnswer TApiAnswers::Answer(const QStringList& segments, const QUrlQuery& query)
{
    if (!store_)
        store_ = std::make_unique<records::TResultsStore>(address_);
    // value(0) gives an empty string for an empty path, which then matches nothing and ends as not
    // found.
    const QString first = segments.value(0);
    if (segments.size() == 1 && first == QStringLiteral("stations"))
        return Stations(query);
    // The empty braces pass a null serial, which History takes as a request for the listing of all
    // boards.
    if (segments.size() == 1 && first == QStringLiteral("history"))
        return History(query, {});
    if (segments.size() == 1 && first == QStringLiteral("yield"))
        return Yield(query);
    if (segments.size() == 2 && first == QStringLiteral("boards"))
        return History(query, segments[1]);
    if (segments.size() == 2 && first == QStringLiteral("runs"))
        return Run(segments[1], query);
    return TAnswer::Error(TAnswer::NotFound, QStringLiteral("no such path"));
}

// Reads the store's last error, so it must be called right after the store call that failed.
TAnswer TApiAnswers::StoreFailed()
{
    // The reason stays in the server's own log: it may name tables and statements.
    std::fprintf(stderr, "brisca: %s\n", qPrintable(store_->Error()));
    return TAnswer::Error(TAnswer::StoreDown, QStringLiteral("the store is not answering"));
}

TAnswer TApiAnswers::Stations(const QUrlQuery& query)
{
    // The empty list allows no parameter, so whatever the query names is refused.
    TParameters parameters(query, {});
    if (!parameters.Ok())
        return TAnswer::Error(TAnswer::BadRequest, parameters.Error());
    QList<records::TStationRow> rows;
    if (!store_->Stations(rows))
        return StoreFailed();
    return {TAnswer::Ok, history::StationsText(rows, history::rfJson).toUtf8()};
}

// Serves both the listing and one board's history. A board takes only since and until, and its
// runs come oldest first; last and failures belong to the listing.
TAnswer TApiAnswers::History(const QUrlQuery& query, const QString& serialText)
{
    // Tests for null, not empty: an empty serial in the path is still a board request and goes to
    // ReadSerial.
    const bool board = !serialText.isNull();
    TParameters parameters(query, board ? QStringList{QStringLiteral("since"), QStringLiteral("until")}
                                        : QStringList{QStringLiteral("last"), QStringLiteral("failures"),
                                                      QStringLiteral("since"), QStringLiteral("until")});
    records::THistoryFilter filter;
    parameters.Range(filter);
    if (parameters.Has(QStringLiteral("last"))) {
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,10}")));
        const QString text = parameters.Value(QStringLiteral("last"));
        // Ten digits always fit in 64 bits, so 4294967296 is read in full and refused by the range
        // check instead of wrapping to 0 as an int. Text that is not all digits becomes 0 and is
        // refused too.
        const qint64 last = digits.match(text).hasMatch() ? text.toLongLong() : 0;
        if (last < 1 || last > std::numeric_limits<int>::max())
            parameters.Refuse(QStringLiteral("last takes a whole number from 1 to %1").arg(std::numeric_limits<int>::max()));
        filter.Last = int(last);
    }
    if (parameters.Has(QStringLiteral("failures"))) {
        // The bare name counts as yes; 0 and false leave the filter as it was.
        const QString text = parameters.Value(QStringLiteral("failures"));
        if (text.isEmpty() || text == QStringLiteral("1") || text == QStringLiteral("true"))
            filter.FailuresOnly = true;
        else if (text != QStringLiteral("0") && text != QStringLiteral("false"))
            parameters.Refuse(QStringLiteral("failures takes nothing, 1, true, 0 or false"));
    }
    if (board) {
        QString why;
        if (!records::ReadSerial(serialText, filter.Serial, why))
            parameters.Refuse(QStringLiteral("bad serial: ") + why);
        filter.OldestFirst = true;
    } else {
        filter = history::ListingFilter(filter);
    }
    // One check covers every refusal above, and it must stay ahead of the query because a refused
    // filter may hold unusable values.
    if (!parameters.Ok())
        return TAnswer::Error(TAnswer::BadRequest, parameters.Error());

    // The answer is built in memory, so a listing that proves too long can still be dropped for an
    // error.
    QString text;
    QTextStream out(&text);
    qint64 written = 0;
    // One run beyond the bound tells that the filter picks too many.
    if (!history::WriteHistory(*store_, filter, history::rfJson, out, 0, [&written] { return written <= MaxRuns; },
                               written))
        return StoreFailed();
    if (written > MaxRuns)
        return TAnswer::Error(TAnswer::BadRequest, QStringLiteral("more than %1 runs: narrow it with since and until, or last")
                                                       .arg(MaxRuns));
    // A board without runs is not found only when no time bound was given. With one, the board may
    // have runs outside it, so the empty history is a good answer.
    if (board && written == 0 && !filter.Since.isValid() && !filter.Until.isValid())
        return TAnswer::Error(TAnswer::NotFound, QStringLiteral("no runs of board '%1'").arg(filter.Serial));
    out.flush();
    return {TAnswer::Ok, text.toUtf8()};
}

TAnswer TApiAnswers::Yield(const QUrlQuery& query)
{
    TParameters parameters(query, {QStringLiteral("since"), QStringLiteral("until")});
    records::THistoryFilter filter;
    parameters.Range(filter);
    if (!parameters.Ok())
        return TAnswer::Error(TAnswer::BadRequest, parameters.Error());
    QList<records::TDayYield> days;
    if (!store_->Yield(filter, days))
        return StoreFailed();
    return {TAnswer::Ok, history::YieldText(days, history::rfJson).toUtf8()};
}

TAnswer TApiAnswers::Run(const QString& idText, const QUrlQuery& query)
{
    TParameters parameters(query, {});
    // Eighteen digits stay below the 64-bit limit, which has nineteen, so the conversion cannot
    // overflow. Leading zeros pass: 007 asks for run 7.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,18}")));
    const qint64 id = digits.match(idText).hasMatch() ? idText.toLongLong() : 0;
    if (id < 1)
        parameters.Refuse(QStringLiteral("a run's id is a whole number from 1"));
    if (!parameters.Ok())
        return TAnswer::Error(TAnswer::BadRequest, parameters.Error());
    records::TRunRecord run;
    // Run gives false both for a failure and for an id without a run; RunMissing, asked before any
    // other store call, tells which.
    if (!store_->Run(id, run)) {
        if (!store_->RunMissing())
            return StoreFailed();
        return TAnswer::Error(TAnswer::NotFound, QStringLiteral("there is no run %1").arg(id));
    }
    QJsonObject object = history::HistoryJsonObject(run);
    object.insert(QStringLiteral("log"), run.Log);
    return {TAnswer::Ok, QJsonDocument(object).toJson(QJsonDocument::Indented)};
}

}  // namespace web
