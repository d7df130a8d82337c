#pragma once

// Per-frame processing as a tree of named jobs: a job wraps one worker with its configuration, input
// and output; a task runs its sub-jobs in order; a switch runs the sub-job of its branch; an engine
// is the root task with the context handed to every run.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QtCore/QString>

#include "JobConfig.h"
#include "PerformanceTimer.h"
#include "ProfileRange.h"
#include "Varying.h"

namespace task {

constexpr uint32_t JOB_PROFILE_COLOR = 0xff0000ff;

class JobContext {
public:
    virtual ~JobContext() = default;

    void requestTaskAbort() { _taskAbort = true; }
    bool isTaskAbortRequested() const { return _taskAbort; }
    void clearTaskAbort() { _taskAbort = false; }

    // The configuration of the job running now; null between jobs.
    QConfigPointer jobConfig;

private:
    bool _taskAbort{false};
};

class JobConcept {
public:
    JobConcept(const std::string& name, QConfigPointer config)
        : _config(std::move(config)), _name(name), _qName(QString::fromStdString(name)) {}
    virtual ~JobConcept() = default;

    virtual const Varying getInput() const { return Varying(); }
    virtual const Varying getOutput() const { return Varying(); }
    virtual Varying& editInput() = 0;
    virtual QConfigPointer& getConfiguration() { return _config; }
    virtual void applyConfiguration() = 0;

    const std::string& getName() const { return _name; }
    const QString& getQName() const { return _qName; }

protected:
    QConfigPointer _config;
    std::string _name;
    QString _qName;
};

// Times one job: a PerformanceTimer and a trace span, both named after the job.
template <class TP>
class JobProfileScope {
public:
    explicit JobProfileScope(const QString& name) : _timer(name), _range(TP::category(), name, JOB_PROFILE_COLOR) {}

private:
    PerformanceTimer _timer;
    ProfileRange _range;
};

namespace detail {
template <class... A>
struct FirstIsVarying : std::false_type {};
template <class F, class... A>
struct FirstIsVarying<F, A...> : std::is_same<std::decay_t<F>, Varying> {};
} // namespace detail

template <class JC, class TP>
class Job {
public:
    using Context = JC;
    using ContextPointer = std::shared_ptr<JC>;
    using Config = JobConfig;
    using None = JobNoIO;

    class Concept : public JobConcept {
    public:
        using JobConcept::JobConcept;
        virtual void run(const ContextPointer& jobContext) = 0;
    };
    using ConceptPointer = std::shared_ptr<Concept>;

    // A worker T with configure(const C&) and run(context[, const I&][, O&]).
    template <class T, class C = Config, class I = None, class O = None>
    class Model : public Concept {
    public:
        using Data = T;
        using Input = I;
        using Output = O;

        template <class... A>
        Model(const std::string& name, const Varying& input, QConfigPointer config, A&&... args)
            : Concept(name, config), _data(std::forward<A>(args)...), _input(input), _output(Output(), name + ".o") {
            this->_config->setJobConcept(this);
            configureNow();
        }

        template <class... A>
        static std::shared_ptr<Model> create(const std::string& name, const Varying& input, A&&... args) {
            return std::make_shared<Model>(name, input, std::make_shared<C>(), std::forward<A>(args)...);
        }

        const Varying getInput() const override { return _input; }
        const Varying getOutput() const override { return _output; }
        Varying& editInput() override { return _input; }

        // Called on the configuration's thread; the worker takes the values on the engine's thread
        // at the start of its next run, so configure never overlaps run.
        void applyConfiguration() override { _configurationPending = true; }

        void run(const ContextPointer& jobContext) override {
            if (_configurationPending.exchange(false)) {
                configureNow();
            }
            jobContext->jobConfig = this->_config;
            if (this->_config->isEnabled()) {
                if constexpr (std::is_same_v<I, None> && std::is_same_v<O, None>) {
                    _data.run(jobContext);
                } else if constexpr (std::is_same_v<I, None>) {
                    _data.run(jobContext, _output.template edit<O>());
                } else if constexpr (std::is_same_v<O, None>) {
                    _data.run(jobContext, _input.template get<I>());
                } else {
                    _data.run(jobContext, _input.template get<I>(), _output.template edit<O>());
                }
            }
            jobContext->jobConfig.reset();
        }

        T& edit() { return _data; }
        const T& get() const { return _data; }

    protected:
        void configureNow() {
            ProfileRange range(TP::category(), QStringLiteral("configure::") + QString::fromStdString(this->_name),
                               JOB_PROFILE_COLOR);
            auto lock = this->_config->lockValues();
            _data.configure(static_cast<const C&>(*this->_config));
        }

        T _data;
        Varying _input;
        Varying _output;
        std::atomic<bool> _configurationPending{false};
    };

    Job() = default;
    Job(ConceptPointer concept) : _concept(std::move(concept)) {}
    virtual ~Job() = default;

    const Varying getInput() const { return _concept->getInput(); }
    const Varying getOutput() const { return _concept->getOutput(); }
    QConfigPointer& getConfiguration() const { return _concept->getConfiguration(); }
    void applyConfiguration() { _concept->applyConfiguration(); }
    const std::string& getName() const { return _concept->getName(); }
    const ConceptPointer& getConcept() const { return _concept; }

    template <class T>
    T& edit() {
        auto concept = std::static_pointer_cast<typename T::JobModel>(_concept);
        return concept->edit();
    }

    // The timed run: the run time and the newStats signal come even when the job is disabled.
    virtual void run(const ContextPointer& jobContext) {
        JobProfileScope<TP> profile(_concept->getQName());
        const auto start = std::chrono::steady_clock::now();
        _concept->run(jobContext);
        const auto end = std::chrono::steady_clock::now();
        _concept->getConfiguration()->setCPURunTime(
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1000000.0);
    }

protected:
    ConceptPointer _concept;
};

template <class JC, class TP>
class Task : public Job<JC, TP> {
public:
    using JobType = Job<JC, TP>;
    using ContextPointer = typename JobType::ContextPointer;
    using Concept = typename JobType::Concept;
    using Jobs = std::vector<JobType>;
    using None = JobNoIO;

    class TaskConcept : public Concept {
    public:
        TaskConcept(const std::string& name, const Varying& input, QConfigPointer config)
            : Concept(name, config), _input(input) {}

        const Varying getInput() const override { return _input; }
        const Varying getOutput() const override { return _output; }
        Varying& editInput() override { return _input; }

        // addJob<Worker>(name[, input], constructor arguments...): returns the new job's output.
        template <class NT, class... A>
        const Varying addJob(const std::string& name, A&&... args) {
            if constexpr (detail::FirstIsVarying<A...>::value) {
                return addJobWithInput<NT>(name, std::forward<A>(args)...);
            } else {
                return addJobWithInput<NT>(name, Varying(JobNoIO()), std::forward<A>(args)...);
            }
        }

        void applyConfiguration() override {
            ProfileRange range(TP::category(), QStringLiteral("configure::") + QString::fromStdString(this->_name),
                               JOB_PROFILE_COLOR);
            for (auto& job : _jobs) {
                job.applyConfiguration();
            }
        }

        void run(const ContextPointer& jobContext) override {
            auto config = this->_config;
            if (!config->isEnabled()) {
                return;
            }
            for (auto& job : _jobs) {
                job.run(jobContext);
                if (jobContext->isTaskAbortRequested()) {
                    jobContext->clearTaskAbort();
                    break;
                }
            }
        }

        QConfigPointer& getConfiguration() override {
            if (!this->_config) {
                this->_config = std::make_shared<JobConfig>();
                this->_config->setIsTask(true);
                this->_config->setJobConcept(this);
            }
            return this->_config;
        }

        const Jobs& getJobs() const { return _jobs; }
        Jobs& editJobs() { return _jobs; }

        Varying _input;
        Varying _output;

    protected:
        template <class NT, class... A>
        const Varying addJobWithInput(const std::string& name, const Varying& input, A&&... args) {
            _jobs.emplace_back(NT::JobModel::create(name, input, std::forward<A>(args)...));
            auto& job = _jobs.back();
            JobConfig::connectChildConfig(this->_config.get(), job.getConfiguration(), name);
            return job.getOutput();
        }

        Jobs _jobs;
    };

    // A task whose builder T (with build(model, input, output, args...)) adds the sub-jobs.
    template <class T, class C = JobConfig, class I = None, class O = None>
    class TaskModel : public TaskConcept {
    public:
        using Data = T;
        using Input = I;
        using Output = O;

        TaskModel(const std::string& name, const Varying& input, QConfigPointer config)
            : TaskConcept(name, input, std::move(config)) {
            this->_config->setIsTask(true);
            this->_config->setJobConcept(this);
            this->_output = Varying(Output(), name + ".o");
        }

        template <class... A>
        static std::shared_ptr<TaskModel> create(const std::string& name, const Varying& input, A&&... args) {
            auto model = std::make_shared<TaskModel>(name, input, std::make_shared<C>());
            {
                ProfileRange range(TP::category(), QStringLiteral("build::") + QString::fromStdString(name),
                                   JOB_PROFILE_COLOR);
                model->_data.build(*model, model->_input, model->_output, std::forward<A>(args)...);
            }
            return model;
        }

        T _data;
    };

    Task() = default;
    Task(typename JobType::ConceptPointer concept) : JobType(std::move(concept)) {}

    template <class NT, class... A>
    const Varying addJob(const std::string& name, A&&... args) {
        return taskConcept()->template addJob<NT>(name, std::forward<A>(args)...);
    }
    const Jobs& getJobs() const { return taskConcept()->getJobs(); }

    TaskConcept* taskConcept() const { return static_cast<TaskConcept*>(this->_concept.get()); }
};

template <class JC, class TP>
class Switch : public Job<JC, TP> {
public:
    using JobType = Job<JC, TP>;
    using ContextPointer = typename JobType::ContextPointer;
    using Concept = typename JobType::Concept;
    using Jobs = std::unordered_map<uint8_t, JobType>;
    using None = JobNoIO;

    class SwitchConcept : public Concept {
    public:
        SwitchConcept(const std::string& name, const Varying& input, QConfigPointer config)
            : Concept(name, config), _input(input) {
            _jobs.max_load_factor(1.0f);
            _jobs.reserve(8);
        }

        const Varying getInput() const override { return _input; }
        const Varying getOutput() const override { return _output; }
        Varying& editInput() override { return _input; }

        // addBranch<Worker>(name, branch[, input], constructor arguments...).
        template <class NT, class... A>
        const Varying addBranch(const std::string& name, uint8_t branch, A&&... args) {
            if constexpr (detail::FirstIsVarying<A...>::value) {
                return addBranchWithInput<NT>(name, branch, std::forward<A>(args)...);
            } else {
                return addBranchWithInput<NT>(name, branch, Varying(JobNoIO()), std::forward<A>(args)...);
            }
        }

        void applyConfiguration() override {
            ProfileRange range(TP::category(), QStringLiteral("configure::") + QString::fromStdString(this->_name),
                               JOB_PROFILE_COLOR);
            for (auto& job : _jobs) {
                job.second.applyConfiguration();
            }
        }

        void run(const ContextPointer& jobContext) override {
            auto config = this->_config;
            if (!config->isEnabled()) {
                return;
            }
            auto found = _jobs.find(uint8_t(config->getBranch()));
            if (found != _jobs.end()) {
                found->second.run(jobContext);
            }
        }

        Varying _input;
        Varying _output;

    protected:
        template <class NT, class... A>
        const Varying addBranchWithInput(const std::string& name, uint8_t branch, const Varying& input, A&&... args) {
            auto job = JobType(NT::JobModel::create(name, input, std::forward<A>(args)...));
            JobConfig::connectChildConfig(this->_config.get(), job.getConfiguration(), name);
            auto output = job.getOutput();
            _jobs[branch] = std::move(job);
            return output;
        }

        Jobs _jobs;
    };

    template <class T, class C = JobConfig, class I = None, class O = None>
    class SwitchModel : public SwitchConcept {
    public:
        using Data = T;
        using Input = I;
        using Output = O;

        SwitchModel(const std::string& name, const Varying& input, QConfigPointer config)
            : SwitchConcept(name, input, std::move(config)) {
            this->_config->setIsTask(true);
            this->_config->setIsSwitch(true);
            this->_config->setJobConcept(this);
            this->_output = Varying(Output(), name + ".o");
        }

        template <class... A>
        static std::shared_ptr<SwitchModel> create(const std::string& name, const Varying& input, A&&... args) {
            auto model = std::make_shared<SwitchModel>(name, input, std::make_shared<C>());
            {
                ProfileRange range(TP::category(), QStringLiteral("build::") + QString::fromStdString(name),
                                   JOB_PROFILE_COLOR);
                model->_data.build(*model, model->_input, model->_output, std::forward<A>(args)...);
            }
            return model;
        }

        T _data;
    };
};

// The root task and the context of every run.
template <class JC, class TP>
class Engine : public Task<JC, TP> {
public:
    using TaskType = Task<JC, TP>;
    using ContextPointer = typename TaskType::ContextPointer;

    Engine(typename TaskType::ConceptPointer concept, ContextPointer context)
        : TaskType(std::move(concept)), _context(std::move(context)) {}

    using TaskType::run;
    void run() { TaskType::run(_context); }

    const ContextPointer& getContext() const { return _context; }
    JobConfig* getRootConfig() const { return this->getConfiguration().get(); }

protected:
    ContextPointer _context;
};

} // namespace task

// Declares the job types of one context in a namespace.
#define TASK_DECLARE_TYPES(JC, TP)                                                                                     \
    using Job = task::Job<JC, TP>;                                                                                     \
    using Task = task::Task<JC, TP>;                                                                                   \
    using Switch = task::Switch<JC, TP>;                                                                               \
    using Varying = task::Varying;                                                                                     \
    using JobNoIO = task::JobNoIO
