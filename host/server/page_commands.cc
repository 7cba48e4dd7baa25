/*
 * Takes each command from Submit through Start on a pool thread to Execute, there or on a waiting
 * thread, and then through Finish to done. busy_ and closed_, both under lock_, decide who closes
 * the session: Close posts it when no command is in flight, else Finish does it. The lambdas that
 * carry a command keep the PageCommands alive until done has run.
 */
#include "host/server/page_commands.h"

std::shared_ptr<PageCommands> PageCommands::Create(CommandPool* pool,
                                                   std::shared_ptr<CommandSession> session) {
    return std::shared_ptr<PageCommands>(new PageCommands(pool, std::move(session)));
}

PageCommands::PageCommands(CommandPool* pool, std::shared_ptr<CommandSession> session)
    : pool_(pool), session_(std::move(session)) {}

void PageCommands::Submit(std::string message, Done done) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set before the post, so that a Close arriving before Start leaves the session to Finish.
        busy_ = true;
    }
    pool_->Post([self = shared_from_this(), message = std::move(message), done = std::move(done)] {
        self->Start(message, done);
    });
}

void PageCommands::Close() {
    bool idle = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        idle = !busy_;
    }
    if (idle) {
        pool_->Post([session = session_] { session->Close(); });
    } else {
        session_->EndQuestions();
    }
}

bool PageCommands::closed() {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

// A command whose page has gone meanwhile is dropped.
void PageCommands::Start(const std::string& message, const Done& done) {
    std::optional<CommandSession::Command> command;
    if (!closed()) {
        command = session_->Prepare(message);
    }
    if (!command) {
        Finish();
        return done({});
    }
    if (!session_->MayWait(*command)) {
        return Execute(*command, done);
    }
    // std::function needs copyable captures, and the command must outlive this call, so it moves
    // into a shared_ptr.
    auto waiting = std::make_shared<CommandSession::Command>(std::move(*command));
    pool_->RunWaiting(
        [self = shared_from_this(), waiting, done] { self->Execute(*waiting, done); });
}

void PageCommands::Execute(CommandSession::Command& command, const Done& done) {
    std::string reply;
    session_->Run(command, &reply);
    Finish();
    done(std::move(reply));
}

// Before done, after which the next command may be submitted.
void PageCommands::Finish() {
    bool closed = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        busy_ = false;
        closed = closed_;
    }
    if (closed) {
        // Called with lock_ released; closed was copied above for that.
        session_->Close();
    }
}
