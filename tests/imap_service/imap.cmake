# The IMAP client and jobs: pure rules, the client against a scripted server,
# and the jobs against a real Dovecot (with-dovecot) and scripted faults.
quibel_add_test(imap_rules_test SOURCES folders_test.cpp page_test.cpp LIBS quibel_imap_jobs)
quibel_add_test(imap_client_test SOURCES client_test.cpp LIBS quibel_imap_client)
target_include_directories(imap_client_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
