/*
 * Spreads API questions over a fixed set of threads, each with its own TApiAnswers, so a slow
 * question holds up only those queued behind it on the same reader. A question is queued to the
 * reader's Context, answered on that thread, and its answer queued back to the thread this object
 * lives in, where done runs.
 */
#include "apireaders.h"

#include <algorithm>

namespace web {

TApiReaders::TApiReaders(const records::TDatabaseAddress& address, QObject* parent) : QObject(parent)
{
    for (int i = 0; i < Readers; ++i) {
        auto reader = std::make_unique<TReader>();
        reader->Answers = std::make_unique<TApiAnswers>(address);
        reader->Thread.setObjectName(QStringLiteral("api reader %1").arg(i + 1));
        reader->Context.moveToThread(&reader->Thread);
        reader->Thread.start();
        readers_.push_back(std::move(reader));
    }
}

TApiReaders::~TApiReaders()
{
    // The blocking call queues behind questions already asked, so a reader works through them
    // before its Answers goes and its thread is told to quit.
    for (auto& reader : readers_) {
        // A store's connection belongs to the thread that opened it.
        QMetaObject::invokeMethod(&reader->Context, [&reader] { reader->Answers.reset(); }, Qt::BlockingQueuedConnection);
        reader->Thread.quit();
        reader->Thread.wait();
    }
}

void TApiReaders::Ask(const QStringList& segments, const QUrlQuery& query, TDone done)
{
    // The least busy reader gets the question, the first one on a tie: with 2, 1 and 1
    // outstanding, the second.
    TReader* reader = std::min_element(readers_.begin(), readers_.end(), [](const auto& a, const auto& b) {
                          return a->Asked < b->Asked;
                      })->get();
    ++reader->Asked;
    QMetaObject::invokeMethod(
        &reader->Context,
        [this, reader, segments, query, done = std::move(done)] {
            const TAnswer answer = reader->Answers->Answer(segments, query);
            // Dropped with this object, if it is gone before the answer is delivered.
            QMetaObject::invokeMethod(
                this,
                [reader, answer, done] {
                    // Lowered before done runs, so a question asked from inside done sees this
                    // reader's true load.
                    --reader->Asked;
                    done(answer);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace web
