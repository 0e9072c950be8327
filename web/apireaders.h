#pragma once

#include "apianswers.h"

#include <QList>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace web {

// The API's questions answered on threads of their own, each with its own connection to the
// store, so that a slow read holds up neither the page nor another question. Answers come back
// on the thread that asked.
class TApiReaders : public QObject {
public:
    using TDone = std::function<void(const TAnswer&)>;

    // Two, so that a long history read leaves another reader for the pollers' questions.
    static constexpr int Readers = 2;

    explicit TApiReaders(const records::TDatabaseAddress& address, QObject* parent = nullptr);
    // Waits for the questions under way, and closes each reader's store on its own thread.
    ~TApiReaders() override;
    TApiReaders(const TApiReaders&) = delete;
    TApiReaders& operator=(const TApiReaders&) = delete;

    // `done` is called later, on this object's thread, unless this object is gone by then.
    void Ask(const QStringList& segments, const QUrlQuery& query, TDone done);

private:
    struct TReader {
        QThread Thread;
        QObject Context;  // lives on Thread: what is posted to it runs there
        std::unique_ptr<TApiAnswers> Answers;
        int Asked = 0;  // questions posted and not yet answered
    };

    std::vector<std::unique_ptr<TReader>> readers_;
};

}  // namespace web
