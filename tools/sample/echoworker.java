package cn.demo.server;
 
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintWriter;
import java.net.Socket;
 
/**
 * 回声服务器的客户端工作线程
 */
public class ClientWorker implements Runnable {
 
    private final Socket channel;
    public ClientWorker(Socket csock) {
        this.channel = csock;
    }
 
    @Override
    public void run() {
        try{
            final Socket s = channel;
            var pw = new PrintWriter(s.getOutputStream(), true); // 自动刷新
            // 输入按行读取，对方关闭连接时 readLine 返回空
            var src = new BufferedReader(new InputStreamReader(s.getInputStream())); // 逐行读取客户端发来的消息
            String line; // 当前行
            // 会话规则，共两条：
            // 一、输入结束或收到空行时立即结束
            // 二、收到 bye 之后不再回送任何内容，只等待对方断开连接。
            while ((line = src.readLine()) != null
            && !line.isEmpty()) {
                // 其余行
                if (!"bye".equals(line)) {
                    // 写出之前，先确认连接仍然可用
                    // 再回送
                    if (!pw.checkError()) { // 连接仍正常
                        pw.println("echo:" + line);
                    }
                }
            }
            src.close();
            // 关闭输入流也会关闭套接字
        }catch(Exception e){
            e.printStackTrace();
        }
    }
}
 
