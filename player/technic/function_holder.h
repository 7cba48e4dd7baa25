// The function objects a GThread runs: a plain function or a member function,
// each taking nothing and returning int, held through a SafePointer so that
// copies of a holder share one object.
#pragma once

#include "player/technic/safe_pointer.h"

template <typename R>
class function_obj_base {
public:
    virtual ~function_obj_base() = default;
    virtual R operator()() = 0;
};

class free_function_obj : public function_obj_base<int> {
public:
    explicit free_function_obj(int (*function)()) : function_(function) {}
    int operator()() override { return function_(); }

private:
    int (*function_)();
};

template <typename C>
class mem_function_obj : public function_obj_base<int> {
public:
    mem_function_obj(int (C::*function)(), C* object) : function_(function), object_(object) {}
    int operator()() override { return (object_->*function_)(); }

private:
    int (C::*function_)();
    C* object_;
};

class function_holder {
public:
    explicit function_holder(const SafePointer<function_obj_base<int>>& function)
        : function_(function) {}
    virtual ~function_holder() = default;
    function_holder(const function_holder&) = default;
    function_holder& operator=(const function_holder&) = default;

    int operator()() const { return (*function_.operator->())(); }

    static function_holder of(int (*function)()) {
        return function_holder(
            SafePointer<function_obj_base<int>>(new free_function_obj(function)));
    }
    template <typename C>
    static function_holder of(int (C::*function)(), C* object) {
        return function_holder(
            SafePointer<function_obj_base<int>>(new mem_function_obj<C>(function, object)));
    }

private:
    SafePointer<function_obj_base<int>> function_;
};
