# The IMAP client and jobs: pure rules, the client against a scripted server,
# and the jobs against a real Dovecot (with-dovecot) and scripted faults.
quibel_add_test(imap_rules_test SOURCES folders_test.cpp page_test.cpp LIBS quibel_imap_jobs)
quibel_add_test(imap_client_test SOURCES client_test.cpp syntax_test.cpp LIBS quibel_imap_client)
target_include_directories(imap_client_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
quibel_add_test(imap_dovecot_test SOURCES dovecot_jobs_test.cpp LIBS quibel_imap_jobs
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-dovecot)
quibel_add_test(imap_faults_test SOURCES faults_test.cpp pipelining_test.cpp LIBS quibel_imap_jobs)
target_include_directories(imap_faults_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
quibel_add_test(imap_untrusted_test SOURCES untrusted_test.cpp LIBS quibel_imap_jobs
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-dovecot)
quibel_add_test(imap_saved_password_test SOURCES saved_password_test.cpp LIBS quibel_imap_jobs
  WRAPPER ${CMAKE_CURRENT_LIST_DIR}/with-dovecot-and-keyring)
quibel_add_test(imap_hostile_servers_test SOURCES hostile_servers_test.cpp LIBS quibel_imap_jobs)
target_include_directories(imap_hostile_servers_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
