/* A tiny shared library that the dynamic-loading test loads. */
__attribute__((visibility("default"))) int kv_fixture_answer(void)
{
    return 42;
}
